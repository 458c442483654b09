#include "extraction/LibraryStop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "platform/RunControl.h"

namespace tt::extraction {

struct LibraryStop::State {
    const platform::RunControl *control = nullptr;
    fz_cookie cookie{};
    std::optional<platform::RunControl::Listener> listener;
    // What the run of this scope spent on the devices of wrap(), and whether it spent it all.
    long spent = 0;
    bool exhausted = false;

    bool stopped() const { return control && control->stop_requested(); }
};

namespace {

thread_local LibraryStop::State *t_current = nullptr;

// The draw device paints this many tiles of a pattern in one call, without a look at the stop;
// a pattern that needs more is painted here, a tile at a time.
constexpr double kTilesAtOnce = 1 << 20;

// Type3 glyphs drawn in one call between two looks at the stop. The library draws a text's
// glyphs in one loop, and a Type3 glyph is a procedure of its own that may draw many more.
constexpr int kType3GlyphsAtOnce = 8;

// What a run may spend on its device before it ends there, in calls. A form may draw a form
// many times that draws a form many times: a few hundred bytes of file that ask for billions
// of calls. The busiest real pages make well under a million. Each form the library runs
// clips to its box first and reads its content from the file again: a clip costs as much as
// kClipCost calls, so that a bomb of forms ends within seconds.
constexpr long kRunBudget = 1L << 22;
constexpr long kClipCost = 16;

struct StopDevice {
    fz_device super;
    fz_device *target;
    const platform::RunControl *control;
    fz_cookie *cookie;
    // The scope's budget; none for the replay of a pattern's tiles.
    LibraryStop::State *budget;
    bool closesTarget;
    bool draws;
    // A pattern of too many tiles: its cell is recorded here, then painted tile by tile.
    fz_display_list *cell;
    fz_device *cellRecorder;
    int cellDepth;
    fz_rect area;
    fz_rect view;
    float xstep;
    float ystep;
    fz_matrix ctm;
};

fz_device *newStopDevice(fz_context *ctx, fz_device *target, const platform::RunControl *control,
                         fz_cookie *cookie, LibraryStop::State *budget, bool closesTarget,
                         bool draws);

StopDevice *self(fz_device *dev) {
    return reinterpret_cast<StopDevice *>(dev);
}

void check(fz_context *ctx, const StopDevice *d, long cost = 1) {
    if (d->control && d->control->stop_requested())
        fz_throw(ctx, FZ_ERROR_ABORT, "stopped");
    if (!d->budget)
        return;
    d->budget->spent += cost;
    if (d->budget->spent <= kRunBudget)
        return;
    // The cookie ends the interpreter's loops too, which catch other errors and go on.
    d->budget->exhausted = true;
    __atomic_store_n(&d->cookie->abort, 1, __ATOMIC_RELAXED);
    fz_throw(ctx, FZ_ERROR_ABORT, "the page draws more than a page can");
}

// Where the calls go: the cell being recorded, or the target.
fz_device *out(StopDevice *d) {
    return d->cellRecorder ? d->cellRecorder : d->target;
}

// A text of Type3 glyphs, more of them than go in one call.
bool hasType3(const fz_text *text) {
    bool type3 = false;
    long glyphs = 0;
    for (const fz_text_span *span = text ? text->head : nullptr; span; span = span->next) {
        type3 = type3 || (span->font && span->font->t3procs);
        glyphs += span->len;
    }
    return type3 && glyphs > kType3GlyphsAtOnce;
}

// Glyphs first to last (not included) of span, added to part.
void copyGlyphs(fz_context *ctx, const fz_text_span &span, int first, int last, fz_text *part) {
    for (int i = first; i < last; ++i) {
        const fz_text_item &item = span.items[i];
        fz_matrix trm = span.trm;
        trm.e = item.x;
        trm.f = item.y;
        fz_show_glyph(ctx, part, span.font, trm, item.gid, item.ucs, span.wmode, span.bidi_level,
                      static_cast<fz_bidi_direction>(span.markup_dir),
                      static_cast<fz_text_language>(span.language));
    }
}

// Hands a text with Type3 glyphs on a few glyphs at a time, with the stop checked between;
// any other text whole. draw is called with each part.
template <class Draw> void inParts(fz_context *ctx, StopDevice *d, const fz_text *text, Draw draw) {
    if (!hasType3(text)) {
        draw(text);
        return;
    }
    for (const fz_text_span *span = text->head; span; span = span->next) {
        for (int first = 0; first < span->len; first += kType3GlyphsAtOnce) {
            check(ctx, d);
            fz_text *part = fz_new_text(ctx);
            fz_try(ctx) {
                copyGlyphs(ctx, *span, first, std::min(span->len, first + kType3GlyphsAtOnce),
                           part);
                draw(part);
            }
            fz_always(ctx) {
                fz_drop_text(ctx, part);
            }
            fz_catch(ctx) {
                fz_rethrow(ctx);
            }
        }
    }
}

void closeDevice(fz_context *ctx, fz_device *dev) {
    StopDevice *d = self(dev);
    if (d->closesTarget)
        fz_close_device(ctx, d->target);
}

void dropDevice(fz_context *ctx, fz_device *dev) {
    StopDevice *d = self(dev);
    fz_drop_device(ctx, d->cellRecorder);
    d->cellRecorder = nullptr;
    fz_drop_display_list(ctx, d->cell);
    d->cell = nullptr;
    fz_drop_device(ctx, d->target);
}

void fillPath(fz_context *ctx, fz_device *dev, const fz_path *path, int evenOdd, fz_matrix ctm,
              fz_colorspace *cs, const float *color, float alpha, fz_color_params params) {
    check(ctx, self(dev));
    fz_fill_path(ctx, out(self(dev)), path, evenOdd, ctm, cs, color, alpha, params);
}

void strokePath(fz_context *ctx, fz_device *dev, const fz_path *path, const fz_stroke_state *stroke,
                fz_matrix ctm, fz_colorspace *cs, const float *color, float alpha,
                fz_color_params params) {
    check(ctx, self(dev));
    fz_stroke_path(ctx, out(self(dev)), path, stroke, ctm, cs, color, alpha, params);
}

void clipPath(fz_context *ctx, fz_device *dev, const fz_path *path, int evenOdd, fz_matrix ctm,
              fz_rect scissor) {
    check(ctx, self(dev), kClipCost);
    fz_clip_path(ctx, out(self(dev)), path, evenOdd, ctm, scissor);
}

void clipStrokePath(fz_context *ctx, fz_device *dev, const fz_path *path,
                    const fz_stroke_state *stroke, fz_matrix ctm, fz_rect scissor) {
    check(ctx, self(dev));
    fz_clip_stroke_path(ctx, out(self(dev)), path, stroke, ctm, scissor);
}

void fillText(fz_context *ctx, fz_device *dev, const fz_text *text, fz_matrix ctm,
              fz_colorspace *cs, const float *color, float alpha, fz_color_params params) {
    StopDevice *d = self(dev);
    check(ctx, d);
    inParts(ctx, d, text, [&](const fz_text *part) {
        fz_fill_text(ctx, out(d), part, ctm, cs, color, alpha, params);
    });
}

void strokeText(fz_context *ctx, fz_device *dev, const fz_text *text, const fz_stroke_state *stroke,
                fz_matrix ctm, fz_colorspace *cs, const float *color, float alpha,
                fz_color_params params) {
    StopDevice *d = self(dev);
    check(ctx, d);
    inParts(ctx, d, text, [&](const fz_text *part) {
        fz_stroke_text(ctx, out(d), part, stroke, ctm, cs, color, alpha, params);
    });
}

void clipText(fz_context *ctx, fz_device *dev, const fz_text *text, fz_matrix ctm,
              fz_rect scissor) {
    check(ctx, self(dev));
    fz_clip_text(ctx, out(self(dev)), text, ctm, scissor);
}

void clipStrokeText(fz_context *ctx, fz_device *dev, const fz_text *text,
                    const fz_stroke_state *stroke, fz_matrix ctm, fz_rect scissor) {
    check(ctx, self(dev));
    fz_clip_stroke_text(ctx, out(self(dev)), text, stroke, ctm, scissor);
}

void ignoreText(fz_context *ctx, fz_device *dev, const fz_text *text, fz_matrix ctm) {
    check(ctx, self(dev));
    fz_ignore_text(ctx, out(self(dev)), text, ctm);
}

void fillShade(fz_context *ctx, fz_device *dev, fz_shade *shade, fz_matrix ctm, float alpha,
               fz_color_params params) {
    check(ctx, self(dev));
    fz_fill_shade(ctx, out(self(dev)), shade, ctm, alpha, params);
}

void fillImage(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm, float alpha,
               fz_color_params params) {
    check(ctx, self(dev));
    fz_fill_image(ctx, out(self(dev)), image, ctm, alpha, params);
}

void fillImageMask(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm,
                   fz_colorspace *cs, const float *color, float alpha, fz_color_params params) {
    check(ctx, self(dev));
    fz_fill_image_mask(ctx, out(self(dev)), image, ctm, cs, color, alpha, params);
}

void clipImageMask(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm,
                   fz_rect scissor) {
    check(ctx, self(dev));
    fz_clip_image_mask(ctx, out(self(dev)), image, ctm, scissor);
}

void popClip(fz_context *ctx, fz_device *dev) {
    check(ctx, self(dev));
    fz_pop_clip(ctx, out(self(dev)));
}

void beginMask(fz_context *ctx, fz_device *dev, fz_rect area, int luminosity, fz_colorspace *cs,
               const float *backdrop, fz_color_params params) {
    check(ctx, self(dev));
    fz_begin_mask(ctx, out(self(dev)), area, luminosity, cs, backdrop, params);
}

void endMask(fz_context *ctx, fz_device *dev) {
    check(ctx, self(dev));
    fz_end_mask(ctx, out(self(dev)));
}

void beginGroup(fz_context *ctx, fz_device *dev, fz_rect area, fz_colorspace *cs, int isolated,
                int knockout, int blendmode, float alpha) {
    check(ctx, self(dev));
    fz_begin_group(ctx, out(self(dev)), area, cs, isolated, knockout, blendmode, alpha);
}

void endGroup(fz_context *ctx, fz_device *dev) {
    check(ctx, self(dev));
    fz_end_group(ctx, out(self(dev)));
}

// Tiles the draw device would paint for a pattern over area (both in pattern space).
double tileCount(fz_rect area, fz_rect view, float xstep, float ystep) {
    if (xstep == 0 || ystep == 0 || fz_is_empty_rect(area))
        return 0;
    const double across =
        (double(area.x1) - area.x0 + (double(view.x1) - view.x0)) / std::fabs(double(xstep));
    const double down =
        (double(area.y1) - area.y0 + (double(view.y1) - view.y0)) / std::fabs(double(ystep));
    return (across + 1) * (down + 1);
}

// Paints the recorded cell at every step of the pattern over its area, as the library does for
// a pattern it does not tile, with the stop checked before each tile.
void paintTiles(fz_context *ctx, StopDevice *d) {
    float fx0 = (d->area.x0 - d->view.x0) / d->xstep;
    float fy0 = (d->area.y0 - d->view.y0) / d->ystep;
    float fx1 = (d->area.x1 - d->view.x0) / d->xstep;
    float fy1 = (d->area.y1 - d->view.y0) / d->ystep;
    if (fx0 > fx1)
        std::swap(fx0, fx1);
    if (fy0 > fy1)
        std::swap(fy0, fy1);
    const double x0 = std::floor(fx0 + 0.001), x1 = std::ceil(fx1 - 0.001);
    const double y0 = std::floor(fy0 + 0.001), y1 = std::ceil(fy1 - 0.001);
    fz_path *frame = nullptr;
    fz_device *replay = nullptr;
    fz_var(frame);
    fz_var(replay);
    fz_try(ctx) {
        frame = fz_new_path(ctx);
        fz_rectto(ctx, frame, d->view.x0, d->view.y0, d->view.x1, d->view.y1);
        // Nested patterns of the cell are painted the same way.
        replay = newStopDevice(ctx, d->target, d->control, d->cookie, nullptr, false, true);
        for (double y = y0; y < y1; ++y) {
            for (double x = x0; x < x1; ++x) {
                check(ctx, d);
                const fz_matrix at =
                    fz_pre_translate(d->ctm, float(x * d->xstep), float(y * d->ystep));
                const fz_point shift = fz_transform_vector(
                    fz_make_point(float(x * d->xstep), float(y * d->ystep)), d->ctm);
                fz_clip_path(ctx, d->target, frame, 0, at, fz_infinite_rect);
                fz_run_display_list(ctx, d->cell, replay, fz_translate(shift.x, shift.y),
                                    fz_infinite_rect, d->cookie);
                fz_pop_clip(ctx, d->target);
            }
        }
    }
    fz_always(ctx) {
        fz_drop_device(ctx, replay);
        fz_drop_path(ctx, frame);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

int beginTile(fz_context *ctx, fz_device *dev, fz_rect area, fz_rect view, float xstep, float ystep,
              fz_matrix ctm, int id) {
    StopDevice *d = self(dev);
    check(ctx, d);
    if (d->cellRecorder) {
        ++d->cellDepth;
        return fz_begin_tile_id(ctx, d->cellRecorder, area, view, xstep, ystep, ctm, id);
    }
    if (d->draws && tileCount(area, view, xstep, ystep) > kTilesAtOnce) {
        d->cell = fz_new_display_list(ctx, fz_infinite_rect);
        d->cellRecorder = fz_new_list_device(ctx, d->cell);
        d->cellDepth = 0;
        d->area = area;
        d->view = view;
        d->xstep = xstep;
        d->ystep = ystep;
        d->ctm = ctm;
        // Not cached: the interpreter runs the cell, into the recorder.
        return 0;
    }
    return fz_begin_tile_id(ctx, d->target, area, view, xstep, ystep, ctm, id);
}

void endTile(fz_context *ctx, fz_device *dev) {
    StopDevice *d = self(dev);
    check(ctx, d);
    if (!d->cellRecorder) {
        fz_end_tile(ctx, d->target);
        return;
    }
    if (d->cellDepth > 0) {
        --d->cellDepth;
        fz_end_tile(ctx, d->cellRecorder);
        return;
    }
    fz_device *recorder = d->cellRecorder;
    d->cellRecorder = nullptr;
    fz_try(ctx) {
        fz_close_device(ctx, recorder);
        paintTiles(ctx, d);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, recorder);
        fz_drop_display_list(ctx, d->cell);
        d->cell = nullptr;
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

void renderFlags(fz_context *ctx, fz_device *dev, int set, int clear) {
    fz_render_flags(ctx, out(self(dev)), set, clear);
}

void setDefaultColorspaces(fz_context *ctx, fz_device *dev, fz_default_colorspaces *spaces) {
    fz_set_default_colorspaces(ctx, out(self(dev)), spaces);
}

void beginLayer(fz_context *ctx, fz_device *dev, const char *name) {
    check(ctx, self(dev));
    fz_begin_layer(ctx, out(self(dev)), name);
}

void endLayer(fz_context *ctx, fz_device *dev) {
    check(ctx, self(dev));
    fz_end_layer(ctx, out(self(dev)));
}

fz_device *newStopDevice(fz_context *ctx, fz_device *target, const platform::RunControl *control,
                         fz_cookie *cookie, LibraryStop::State *budget, bool closesTarget,
                         bool draws) {
    StopDevice *d = fz_new_derived_device(ctx, StopDevice);
    d->target = fz_keep_device(ctx, target);
    d->control = control;
    d->cookie = cookie;
    d->budget = budget;
    d->closesTarget = closesTarget;
    d->draws = draws;
    d->cell = nullptr;
    d->cellRecorder = nullptr;
    d->cellDepth = 0;
    fz_device &dev = d->super;
    dev.hints = target->hints;
    dev.flags = target->flags;
    dev.d1_rect = target->d1_rect;
    dev.close_device = closeDevice;
    dev.drop_device = dropDevice;
    dev.fill_path = fillPath;
    dev.stroke_path = strokePath;
    dev.clip_path = clipPath;
    dev.clip_stroke_path = clipStrokePath;
    dev.fill_text = fillText;
    dev.stroke_text = strokeText;
    dev.clip_text = clipText;
    dev.clip_stroke_text = clipStrokeText;
    dev.ignore_text = ignoreText;
    dev.fill_shade = fillShade;
    dev.fill_image = fillImage;
    dev.fill_image_mask = fillImageMask;
    dev.clip_image_mask = clipImageMask;
    dev.pop_clip = popClip;
    dev.begin_mask = beginMask;
    dev.end_mask = endMask;
    dev.begin_group = beginGroup;
    dev.end_group = endGroup;
    dev.begin_tile = beginTile;
    dev.end_tile = endTile;
    dev.render_flags = renderFlags;
    dev.set_default_colorspaces = setDefaultColorspaces;
    dev.begin_layer = beginLayer;
    dev.end_layer = endLayer;
    return &dev;
}

} // namespace

LibraryStop::LibraryStop(const platform::RunControl *control)
    : m_state(std::make_unique<State>()), m_previous(t_current) {
    m_state->control = control;
    if (control) {
        // Raised from the thread that requests the stop; the library reads it between
        // operators and display-list nodes.
        fz_cookie *cookie = &m_state->cookie;
        m_state->listener.emplace(
            *control, [cookie] { __atomic_store_n(&cookie->abort, 1, __ATOMIC_RELAXED); });
    }
    t_current = m_state.get();
}

LibraryStop::~LibraryStop() {
    t_current = m_previous;
}

fz_cookie *LibraryStop::cookie() {
    return &m_state->cookie;
}

bool LibraryStop::stopped() const {
    // The budget raises the cookie's flag too: that is no stop of the run.
    return m_state->stopped() ||
           (!m_state->exhausted && __atomic_load_n(&m_state->cookie.abort, __ATOMIC_RELAXED) != 0);
}

bool LibraryStop::cutShort() const {
    return m_state->exhausted && !m_state->stopped();
}

fz_device *LibraryStop::wrap(fz_context *ctx, fz_device *target, Target kind) {
    return newStopDevice(ctx, target, m_state->control, &m_state->cookie, m_state.get(), true,
                         kind == Target::Draws);
}

void LibraryStop::throwIfStopped(fz_context *ctx) {
    if (t_current && t_current->stopped())
        fz_throw(ctx, FZ_ERROR_ABORT, "stopped");
}

const platform::RunControl *LibraryStop::current() {
    return t_current ? t_current->control : nullptr;
}

} // namespace tt::extraction
