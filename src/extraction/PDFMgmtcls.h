#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "extraction/ImageColour.h"
#include "extraction/ImageFacts.h"
#include "extraction/LibraryAllocator.h"
#include "extraction/LibraryLocks.h"
#include "extraction/PageTree.h"
#include "extraction/PassObserver.h"
#include "extraction/PictureOutcome.h"
#include "imaging/OutputFile.h"
#include "imaging/Pixmap.h"
#include "platform/MemoryBudget.h"

struct fz_context;
struct fz_display_list;
struct pdf_document;

namespace tt::platform {
class RunControl;
}

namespace tt::extraction {

class InlineImageProbe;
struct DecodeRequest;

// The extraction engine over MuPDF: opens one PDF, tells image objects apart, decodes
// images, renders pages, and writes pictures as PNG or PAM.
//
// One instance serves one pass on one thread. Each instance has its own library context
// (the library's contexts must not be shared between threads), so passes may run on
// several threads at once. Library errors never leave the class: operations answer with
// their results and the library's trace goes to standard error.
//
// The methods are implemented by concern: the context and the document in PDFMgmtcls.cpp, image
// pictures in ImagePictures.cpp, page renders and recordings in PagePictures.cpp, the memory
// budget and the bands in BandedPictures.cpp, the files of save_image and render_page in
// PictureFiles.cpp.
class CPDFMgmtcls {
public:
    CPDFMgmtcls();
    ~CPDFMgmtcls();
    CPDFMgmtcls(const CPDFMgmtcls &) = delete;
    CPDFMgmtcls &operator=(const CPDFMgmtcls &) = delete;

    // Opens the document (repairing a damaged cross-reference table) and loads its page
    // tree. True when both succeeded. An encrypted document is tried with the empty password
    // first, then with password when one is given (as user or owner password). The password
    // is used for this call only: it is neither kept nor traced.
    bool open_document(const std::filesystem::path &pdf, const std::string &password = {});
    // The same open without the page tree: a document whose tree is missing or broken still
    // gives its image objects by number. True when the library opened the file.
    bool open_document_objects(const std::filesystem::path &pdf, const std::string &password = {});
    // True when the last open failed only for want of the right password: the file is a
    // readable PDF, not a damaged one.
    bool needs_password() const { return m_needsPassword; }

    // How an open ended.
    struct OpenOutcome {
        bool opened = false;
        // Locked: it failed only for want of the right password.
        bool needsPassword = false;
        // It failed for want of memory (the library's context could not be made, or the library
        // was refused memory while opening): the file is not known damaged.
        bool outOfMemory = false;
        explicit operator bool() const { return opened; }
    };
    // open_document (withPageTree) or open_document_objects, telling how it ended.
    OpenOutcome open(const std::filesystem::path &pdf, const std::string &password,
                     bool withPageTree);
    // True when object number num is a dictionary whose /Subtype is the name /Image.
    bool is_image_object(int num);
    // Decodes image object num and writes it to output (PNG, or PAM above four
    // components). Prints "extracting image img-NNNN.png" on standard output.
    bool save_image(int num, const std::filesystem::path &output);
    // Renders page (from 1) at 72 pixels per inch into an RGBA PNG at output.
    bool render_page(int page, const std::filesystem::path &output);

    // save_image and render_page telling what became of the picture: ok when the file was
    // written. The writer's code goes to last_error() as with them.
    PictureOutcome write_image_file(int num, const std::filesystem::path &output);
    PictureOutcome write_page_file(int page, const std::filesystem::path &output);

    // The same two operations without a file: the picture is handed to sink, whose answer
    // becomes the outcome's ok. The pixmap is valid only during the call.
    using PictureSink = std::function<bool(const ExtractedPicture &)>;
    // With withAlpha, the image's /SMask or /Mask stream becomes the alpha of the picture
    // (a /Mask colour key always does), with a soft mask's /Matte colour taken out. With
    // withStored, the picture also carries the image's stored form where it has one.
    //
    // documentLock: the lock of a document shared with engines on other threads. The call
    // takes it for what reads the document and lets it go while the image's own data is
    // decoded and converted, and while sink runs.
    PictureOutcome image_picture(int num, const PictureSink &sink, bool withAlpha = false,
                                 bool withStored = false, std::mutex *documentLock = nullptr);
    // Renders at dpi pixels per inch (72: one pixel per point).
    PictureOutcome page_picture(int page, const PictureSink &sink, double dpi = 72);

    // image_picture for a sink that reads rows in bands: an image whose rows decode in order
    // and that takes more than the whole-image limit comes with picture.bands set, decoded a
    // band at a time during the call, and the outcome tells whether it was partial. Any other
    // is decoded whole, within the memory budget when one is set: one that needs more than all
    // of it is left out (tooLarge).
    PictureOutcome image_picture_in_bands(int num, const PictureSink &sink, bool withAlpha = false,
                                          bool withStored = false);
    // page_picture for a sink that reads rows in bands: the page comes with picture.bands set,
    // each band rendered during the call and laid over white. A render of more than
    // kMaxBandedPixels pixels is left out (tooLarge).
    PictureOutcome page_picture_in_bands(int page, const PictureSink &sink, double dpi = 72);
    static constexpr std::uint64_t kMaxBandedPixels = std::uint64_t{1} << 31;
    // What rendering page (from 1) at dpi and writing it may take at its peak, about; 0 when
    // the page can't be loaded.
    std::uint64_t page_bytes(int page, double dpi = 72);
    // What decoding image object num whole and writing it may take at its peak, about; 0 when
    // num is no image object.
    std::uint64_t image_bytes(int num, bool withAlpha);
    // The budget that images decoded whole take their memory from, and that everything the
    // library holds for this engine is charged to; null for none. Not owned. Set it before
    // the document is opened: the library's cache is then sized to it.
    void set_memory_budget(platform::MemoryBudget *budget);
    // After control's stop is asked for, the library's work for this engine (and for the
    // engines sharing its document) ends at its next allocation. Null: never. Not owned.
    void set_run_control(const platform::RunControl *control);
    // The stop of the run this engine works for: a page run or render in progress ends in the
    // middle when a stop is requested on it, and gives no picture (the outcome's stopped); the
    // library's allocations stop too (set_run_control). Null: none. Not owned.
    void set_stop(const platform::RunControl *stop);
    // The most memory an image may take decoded whole (about, see image_bytes) and still be
    // decoded whole by image_picture_in_bands; 0 sends every image whose rows decode in
    // order through bands. By default photographs of a few million pixels pass, and gain the
    // encoders that take a whole picture at once; a scanned page at 300 dots per inch does not.
    static constexpr std::uint64_t kLargestWholeImage = std::uint64_t{32} << 20;
    void set_whole_image_limit(std::uint64_t bytes) { m_wholeImageLimit = bytes; }
    // Images handed over directly also carry their 16-bit samples where they have them
    // (ExtractedPicture::deep), and such an image is held whole where the budget holds it.
    void set_full_depth(bool on) { m_fullDepth = on; }
    // How images' samples become RGB: through their profiles (the default) or by the library's
    // formula. Set it before the document is opened.
    void set_colour_mode(ColourMode mode) { m_colourMode = mode; }
    // RGB and gray ICC-based images keep their samples as stored, their profile beside them
    // (ExtractedPicture::colour), instead of being converted to sRGB.
    void set_keep_icc(bool keep) { m_keepIcc = keep; }
    // The colour of the open document; null without one.
    ImageColour *colour() const { return m_colour.get(); }

    // What a walk over a page's drawing found.
    struct PageImages {
        // The page was loaded and its drawing run to the end.
        bool walked = false;
        // The images it draws, in drawing order, with the size each is drawn at.
        std::vector<PagePlacement> placements;
        // Its inline images that were handed to no sink: failed to decode, left out for the
        // memory bound (and what the last of them needed), left out for want of memory at the
        // time.
        int inlineFailed = 0;
        int inlineTooLarge = 0;
        std::uint64_t bytesNeeded = 0;
        int inlineOutOfMemory = 0;
        // The run's stop cut the walk.
        bool stopped = false;
        // The page drew more than a page can and its walk ended there: what it found is kept.
        bool readInPart = false;
    };
    // The images page (from 1) draws. With inlineSink, every inline image of the page is also
    // decoded and handed to it (kind Inline), and those that are not are counted. With a memory
    // budget, a page whose image decoders would need more than it holds is not walked.
    PageImages page_placements(int page, const PictureSink *inlineSink = nullptr);
    // False when page (from 1) can draw no inline image, told from its streams without running
    // it; true when it may, or can't be told.
    bool page_may_draw_inline_images(int page);
    // False when page (from 1) can draw no image at all, neither an image object nor an inline
    // image, told the same way.
    bool page_may_draw_images(int page);
    // What the dictionary of image object num says; false when num is no image object. A JPEG
    // 2000 stream that leaves its colour space or depth to itself is asked for them, unless
    // dictionaryOnly: the walk over the pages wants sizes and masks alone, and a lying
    // stream's header would have the decoder take memory outside any picture's share.
    bool image_facts(int num, ImageFacts &facts, bool dictionaryOnly = false);

    // Writers. 0 on success, -1 on refusal or failure (with a trace line on standard
    // error); a failed write leaves no file behind. These write the scratch image file, which
    // is read back at once and never kept: a PNG of at most kStoredBytes of samples holds them
    // uncompressed (deflate's stored blocks), a larger one is compressed as ever.
    static constexpr std::int64_t kStoredBytes = std::int64_t{8} << 20;
    static std::int32_t write_png(const imaging::PixmapView &pixmap,
                                  const std::filesystem::path &output, bool keep_alpha);
    static std::int32_t write_pam(const imaging::PixmapView &pixmap,
                                  const std::filesystem::path &output, bool keep_alpha);
    // The PNG writer into a file under construction, which the caller publishes or commits;
    // -1 when the picture is refused or a write failed (the file's status tells which).
    static std::int32_t write_png(const imaging::PixmapView &pixmap, imaging::OutputFile &output,
                                  bool keep_alpha);

    // Work on owner's open document from another thread: this engine takes a reference to it
    // (owner must stay open meanwhile) and keeps its own library context. The document is not
    // safe for two threads at once: the caller holds a lock of its own around every call that
    // reads it; render_recording reads only the recording.
    bool share_document(const CPDFMgmtcls &owner);

    // A page's drawing, recorded by record_page, rendered by render_recording on the engine
    // that recorded it; freed by either of them or by drop_recording.
    struct PageRecording {
        fz_display_list *list = nullptr;
        int page = 0;
        // The pixel box of the render: x0, y0, x1, y1.
        int box[4] = {0, 0, 0, 0};
        // What the JPEG and JPEG 2000 decoders of its images take at most, outside the
        // library's allocator (DecoderPeak).
        std::uint64_t decoderPeak = 0;
        // The run went on without something the memory bound refused it.
        bool cut = false;
        // The page's content could not be read in full (see PageReading).
        bool readInPart = false;
    };
    // Records page (from 1) at dpi pixels per inch. A fault while running the page keeps what
    // was recorded before it; not ok when the page can't be loaded.
    PictureOutcome record_page(int page, double dpi, PageRecording &recording);
    // Renders the recording onto opaque white (RGB with alpha, n = 4) and hands the picture to
    // sink, whose answer becomes the outcome's ok. Frees the recording.
    PictureOutcome render_recording(PageRecording &recording, const PictureSink &sink);
    void drop_recording(PageRecording &recording);

    bool has_document() const { return m_document != nullptr; }
    // Entries of the cross-reference table (highest object number + 1); 0 without document.
    int object_count();
    // Pages the page tree really holds (at most its /Count, see PageTree); 0 without document.
    int page_count();
    // Why the page tree's counts are not those of its pages; empty when they are.
    std::string page_tree_damage() const { return m_document ? m_pages.damage() : std::string(); }
    void free_document();
    // Lets go of the images the document's page renders decoded: an image taken again from the
    // library's store comes without the warnings of data that ends early, so its missing rows
    // would neither be made white nor taken from what its damaged data still holds.
    void forget_decoded_images();
    // Library result of the last open_document, is_image_object, save_image or render_page:
    // 0 success, -1 failure.
    std::int32_t last_error() const { return m_lastError; }

private:
    enum class Opening { Opened, Locked, Failed };
    Opening openDocument(const std::filesystem::path &pdf, const std::string &password,
                         bool needPageTree);
    // Both decode into a pixmap fitted to the picture record and hand it to sink.
    PictureOutcome decodeImage(const DecodeRequest &request, const PictureSink &sink,
                               std::mutex *documentLock = nullptr);
    PictureOutcome renderPage(int page, const PictureSink &sink, double dpi = 72);
    // What image_picture and image_picture_in_bands decode.
    static DecodeRequest pictureRequest(int num, bool withAlpha, bool withStored);
    // The outcome of a picture whose sink wrote it to a file, written being the writer's code,
    // which goes to last_error().
    PictureOutcome fileWritten(PictureOutcome outcome, std::int32_t written);
    // A share of the budget for what the JPEG and JPEG 2000 decoders take outside the library's
    // allocator (peak, from DecoderPeak): an empty share without budget or peak; none, with
    // outcome's tooLarge or outOfMemory set, when the budget can't give it (waiting for it when
    // wait, never when a lock is held that other holders of shares may need).
    std::optional<platform::MemoryBudget::Share> decoderShare(std::uint64_t peak, bool wait,
                                                              PictureOutcome &outcome);
    // Sets outcome's tooLarge, outOfMemory and bytes needed from what the allocator refused on
    // this thread since before.
    static void noteRefusals(const LibraryAllocator::Refusals &before, PictureOutcome &outcome);

    // Before m_ctx: the context allocates through it and takes these locks until it is
    // dropped, and so do its clones.
    std::unique_ptr<LibraryAllocator> m_allocator;
    std::unique_ptr<LibraryLocks> m_locks;
    fz_context *m_ctx = nullptr;
    pdf_document *m_document = nullptr;
    // The open file the document reads from; none for a shared document.
    std::FILE *m_file = nullptr;
    std::int32_t m_lastError = 0;
    // Raised by the context's warning hook when the library reports data that ended early.
    bool m_warned = false;
    bool m_needsPassword = false;
    platform::MemoryBudget *m_budget = nullptr;
    const platform::RunControl *m_stop = nullptr;
    std::uint64_t m_wholeImageLimit = kLargestWholeImage;
    bool m_fullDepth = false;
    ColourMode m_colourMode = ColourMode::Managed;
    bool m_keepIcc = false;
    // Of the open document, shared with the engines on other threads that work on it.
    std::shared_ptr<ImageColour> m_colour;
    // Of the open document, made when first asked.
    std::unique_ptr<InlineImageProbe> m_inlineProbe;
    // The pages of the open document, walked as it opens.
    PageTree m_pages;
};

} // namespace tt::extraction
