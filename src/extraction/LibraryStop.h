#pragma once

extern "C" {
#include <mupdf/fitz.h>
}

#include <memory>

namespace tt::platform {
class RunControl;
}

namespace tt::extraction {

// The run's stop as the PDF library sees it while it draws a page. The library reads its
// cookie's abort flag only between the operators of a content stream and between the nodes of
// a display list; tiling-pattern cells and Type3 glyphs run without the cookie, the draw device
// paints a pattern's tiles in one loop and a text's glyphs in another. So a run under a stop
// also goes through a device of ours that checks the stop on every call and throws, paints a
// pattern of very many tiles one tile at a time and hands a text of Type3 glyphs on a few glyphs
// at a time, with the stop checked before each.
//
// While it lives, the library's work on this thread belongs to control's run: a stop requested
// on control raises the cookie's flag at once (a listener, no polling), and the devices made
// by wrap() throw FZ_ERROR_ABORT at their next call. Scopes nest; each restores the one before.
// The devices of a scope also count their calls, and end the run the same way past a budget
// no real page reaches (the tiles of a pattern painted one by one are not counted: the stop
// alone ends those).
class LibraryStop {
public:
    // A null control never stops.
    explicit LibraryStop(const platform::RunControl *control);
    ~LibraryStop();
    LibraryStop(const LibraryStop &) = delete;
    LibraryStop &operator=(const LibraryStop &) = delete;

    // For the library's calls that take one (fz_run_page, fz_run_display_list, ...).
    fz_cookie *cookie();
    bool stopped() const;
    // The run drew more than any page does (billions of calls from a few hundred bytes of
    // nested forms) and its devices ended it there: what was drawn is kept, the page is not
    // all there. The devices of one scope share the budget.
    bool cutShort() const;

    // What the wrapped device hands its calls to.
    enum class Target {
        Draws,   // renders pixels: fine tiles are painted here one by one
        Records, // records the calls (a display list): tiles are recorded as they come
    };
    // A device that checks the stop on every call and hands the call on to target; closing it
    // closes target. The caller drops it; it keeps its own reference to target.
    fz_device *wrap(fz_context *ctx, fz_device *target, Target kind = Target::Draws);

    // Throws FZ_ERROR_ABORT when the stop of this thread's run was requested.
    static void throwIfStopped(fz_context *ctx);
    // The stop of this thread's run; nullptr outside any scope or for a run without one.
    static const platform::RunControl *current();

    struct State;

private:
    std::unique_ptr<State> m_state;
    State *m_previous;
};

} // namespace tt::extraction
