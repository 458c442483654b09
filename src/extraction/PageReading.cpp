#include "extraction/PageReading.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace tt::extraction {

namespace {

// Enough for any page a person made; a file that names more is read no further for the check.
constexpr std::size_t kMostStreams = 1000;
constexpr int kDeepestResources = 32;
// Dictionary entries looked at for the check, over all its resource dictionaries: a thousand
// forms sharing one dictionary of a million images would otherwise be a billion steps.
constexpr long kMostEntries = 100000;
// Decoded bytes read again for the check, over all the page's streams: the run read them once
// already, a bomb among them is not read twice in full.
constexpr std::size_t kMostBytes = std::size_t{256} << 20;

// A stream that gave less than it holds, whichever stream it was.
bool endedEarly(const char *message) {
    return std::strstr(message, "premature end of data") ||
           std::strstr(message, "read error; treating as end of file");
}

// A stream whose /Length is not where its "endstream" is: the library then reads up to the
// "endstream" it finds, which is the whole stream of a producer that wrote a wrong length, or
// up to the end of the file, which is a stream the end of the file cut.
bool lengthWrong(const char *message) {
    return std::strstr(message, "PDF stream Length incorrect");
}

// Whether an "endstream" follows the start of stream num's data in doc's file: false when the
// file ends first. Read a piece at a time, as far as the file goes at most.
template <class Stopped>
bool reachesEndstream(fz_context *ctx, pdf_document *doc, int num, Stopped stopped) {
    static constexpr char kKeyword[] = "endstream";
    constexpr std::size_t kKeywordSize = sizeof kKeyword - 1;
    bool found = false;
    fz_var(found);
    fz_try(ctx) {
        const pdf_xref_entry *entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        fz_seek(ctx, doc->file, entry->stm_ofs, SEEK_SET);
        unsigned char buffer[16384];
        std::size_t kept = 0; // the end of the piece before, where a keyword may start
        for (std::size_t got;
             !found && !stopped() &&
             (got = fz_read(ctx, doc->file, buffer + kept, sizeof buffer - kept)) > 0;) {
            const std::size_t have = kept + got;
            found = std::search(buffer, buffer + have, kKeyword, kKeyword + kKeywordSize) !=
                    buffer + have;
            kept = std::min(have, kKeywordSize - 1);
            std::memmove(buffer, buffer + have - kept, kept);
        }
    }
    fz_catch(ctx) {
        // Unreadable from there: no keyword follows that a reader could find.
    }
    return found;
}

// The page's content itself: a content stream missing or no stream, or the rest of the page
// left out.
bool contentFault(const char *message) {
    return std::strstr(message, "content stream is not a stream") ||
           std::strstr(message, "cannot load content stream part") ||
           std::strstr(message, "ignoring rest of page");
}

// The streams a page's run reads content from, each once.
class OwnStreams {
public:
    explicit OwnStreams(fz_context *ctx) : m_ctx(ctx) {}

    void addContents(pdf_obj *contents) {
        if (pdf_is_array(m_ctx, contents)) {
            const int n = pdf_array_len(m_ctx, contents);
            for (int i = 0; i < n && !enough(); ++i)
                add(pdf_array_get(m_ctx, contents, i));
        } else {
            add(contents);
        }
    }

    // The forms and tiling patterns of a resource dictionary, and theirs in turn.
    void addResources(pdf_obj *resources, int depth) {
        if (depth > kDeepestResources || !pdf_is_dict(m_ctx, resources))
            return;
        // A dictionary that many forms share is looked through once.
        const int num = pdf_to_num(m_ctx, resources);
        if (num > 0 && !m_seenResources.insert(num).second)
            return;
        for (pdf_obj *kind : {PDF_NAME(XObject), PDF_NAME(Pattern)}) {
            pdf_obj *entries = pdf_dict_get(m_ctx, resources, kind);
            const int n = pdf_is_dict(m_ctx, entries) ? pdf_dict_len(m_ctx, entries) : 0;
            for (int i = 0; i < n && !enough(); ++i) {
                pdf_obj *entry = pdf_dict_get_val(m_ctx, entries, i);
                // Images are pictures of their own; a shading pattern has no content stream.
                if (kind == PDF_NAME(XObject) &&
                    !pdf_name_eq(m_ctx, pdf_dict_get(m_ctx, entry, PDF_NAME(Subtype)),
                                 PDF_NAME(Form)))
                    continue;
                if (add(entry))
                    addResources(pdf_dict_get(m_ctx, entry, PDF_NAME(Resources)), depth + 1);
            }
        }
    }

    // The normal appearance of each annotation (a stream, or one per state), with its
    // resources.
    void addAnnotations(pdf_obj *annotations) {
        const int n = pdf_is_array(m_ctx, annotations) ? pdf_array_len(m_ctx, annotations) : 0;
        for (int i = 0; i < n && !enough(); ++i) {
            pdf_obj *normal = pdf_dict_getp(m_ctx, pdf_array_get(m_ctx, annotations, i), "AP/N");
            if (pdf_is_stream(m_ctx, normal)) {
                if (add(normal))
                    addResources(pdf_dict_get(m_ctx, normal, PDF_NAME(Resources)), 1);
                continue;
            }
            const int states = pdf_is_dict(m_ctx, normal) ? pdf_dict_len(m_ctx, normal) : 0;
            for (int s = 0; s < states && !enough(); ++s) {
                pdf_obj *appearance = pdf_dict_get_val(m_ctx, normal, s);
                if (add(appearance))
                    addResources(pdf_dict_get(m_ctx, appearance, PDF_NAME(Resources)), 1);
            }
        }
    }

    const std::vector<pdf_obj *> &list() const { return m_list; }

private:
    // True once enough is gathered: streams, or entries looked at (this call counts the entry
    // about to be looked at).
    bool enough() { return m_list.size() >= kMostStreams || ++m_entries > kMostEntries; }
    // True when stream is one not met before.
    bool add(pdf_obj *stream) {
        if (m_list.size() >= kMostStreams || !pdf_is_stream(m_ctx, stream))
            return false;
        const int num = pdf_to_num(m_ctx, stream);
        if (num <= 0 || !m_seen.insert(num).second)
            return false;
        m_list.push_back(stream);
        return true;
    }

    fz_context *m_ctx;
    std::vector<pdf_obj *> m_list;
    std::set<int> m_seen;
    std::set<int> m_seenResources;
    long m_entries = 0;
};

} // namespace

PageReading::PageReading(fz_context *ctx) : m_ctx(ctx) {
    m_previousWarning = fz_warning_callback(ctx, &m_previousWarningUser);
    m_previousError = fz_error_callback(ctx, &m_previousErrorUser);
    // The library does not repeat a warning equal to the last one: a page whose first warning
    // is the last one of the picture before it must still be heard.
    fz_flush_warnings(ctx);
    fz_set_warning_callback(ctx, warning, this);
    fz_set_error_callback(ctx, error, this);
    m_before = LibraryAllocator::refusals_on_this_thread();
}

PageReading::~PageReading() {
    fz_set_warning_callback(m_ctx, m_previousWarning, m_previousWarningUser);
    fz_set_error_callback(m_ctx, m_previousError, m_previousErrorUser);
}

void PageReading::warning(void *user, const char *message) {
    auto *self = static_cast<PageReading *>(user);
    if (self->m_checking) {
        self->m_checkEnded = self->m_checkEnded || endedEarly(message);
        self->m_checkLength = self->m_checkLength || lengthWrong(message);
        return;
    }
    self->m_contentFault = self->m_contentFault || contentFault(message);
    self->m_streamEnded = self->m_streamEnded || endedEarly(message) || lengthWrong(message);
    if (self->m_previousWarning)
        self->m_previousWarning(self->m_previousWarningUser, message);
}

void PageReading::error(void *user, const char *message) {
    auto *self = static_cast<PageReading *>(user);
    if (!self->m_checking && self->m_previousError)
        self->m_previousError(self->m_previousErrorUser, message);
}

bool PageReading::judge(pdf_page *page, const fz_cookie &cookie, bool threw,
                        bool (*stopped)(void *), void *stoppedState) {
    if (LibraryAllocator::memory_refused_since(m_before))
        return false;
    if (cookie.errors > 0 || threw || m_contentFault)
        return true;
    if (!m_streamEnded || !page)
        return false;
    // The run's own lines are out first; what the check says is not the page's.
    fz_flush_warnings(m_ctx);
    m_checking = true;
    const bool cut = ownStreamCut(page, stopped, stoppedState);
    fz_flush_warnings(m_ctx);
    m_checking = false;
    return cut && !LibraryAllocator::memory_refused_since(m_before);
}

bool PageReading::ownStreamCut(pdf_page *page, bool (*stopped)(void *), void *stoppedState) {
    fz_context *ctx = m_ctx;
    OwnStreams streams(ctx);
    fz_try(ctx) {
        streams.addContents(pdf_dict_get(ctx, page->obj, PDF_NAME(Contents)));
        streams.addResources(pdf_page_resources(ctx, page), 0);
        streams.addAnnotations(pdf_dict_get(ctx, page->obj, PDF_NAME(Annots)));
    }
    fz_catch(ctx) {
        // What could be gathered is checked.
    }
    std::size_t read = 0;
    fz_var(read);
    unsigned char buffer[16384];
    for (pdf_obj *stream : streams.list()) {
        if (stopped(stoppedState) || read > kMostBytes)
            return false;
        fz_stream *in = nullptr;
        bool failed = false;
        fz_var(in);
        fz_var(failed);
        m_checkEnded = false;
        m_checkLength = false;
        fz_try(ctx) {
            in = pdf_open_stream(ctx, stream);
            for (std::size_t got; (got = fz_read(ctx, in, buffer, sizeof buffer)) > 0;) {
                read += got;
                if (read > kMostBytes || stopped(stoppedState))
                    break;
            }
        }
        fz_always(ctx) {
            fz_drop_stream(ctx, in);
        }
        fz_catch(ctx) {
            failed = true;
        }
        // A repeat of the warning before is counted, not told: the next stream must be heard.
        fz_flush_warnings(ctx);
        const auto stop = [&] { return stopped(stoppedState); };
        if (failed || m_checkEnded ||
            (m_checkLength && !reachesEndstream(ctx, page->doc, pdf_to_num(ctx, stream), stop)))
            return !stop();
    }
    return false;
}

} // namespace tt::extraction
