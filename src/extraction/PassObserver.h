#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "extraction/StoredImage.h"
#include "imaging/BandSource.h"
#include "imaging/ColourTag.h"
#include "imaging/Orientation.h"
#include "imaging/Pixmap.h"
#include "imaging/Resolution.h"
#include "platform/ProgressSink.h"

namespace tt::platform {
class RunControl;
}

namespace tt::extraction {

// What an observer made of a picture before its turn came (its file encoded, say), on the
// worker thread that made the picture; handed back to the observer with the picture.
class PreparedPicture {
public:
    virtual ~PreparedPicture() = default;
};

// One picture of a pass, handed over directly instead of through the scratch image file.
struct ExtractedPicture {
    // Tiles: the images a page draws edge to edge into one rectangle, joined (see TileGroups).
    enum class Kind { Page, Image, Inline, Tiles };
    Kind kind = Kind::Page;
    // Page number from 1 for a page render, an inline image and joined tiles; object number
    // for an image.
    int number = 0;
    // For an inline image: its number within its page, from 1, in drawing order.
    int inlineIndex = 0;
    // Pages of the document the picture comes from (0 when it has no page tree), so that page
    // numbers in names can all have the same width.
    int pageCount = 0;
    // The raster after the engine's colour conversion: pages and images of at most four
    // components come as RGB with alpha (n = 4), stencil masks as gray (n = 1); more than four
    // components stay as they are. Handed over directly (not through the scratch image file),
    // gray and 1-bit images stay gray (n = 1, no colour space): the same pixels, a third of
    // the bytes.
    imaging::PixmapView pixmap;
    // For an image stored as palette indices and handed over directly, with no mask and no
    // rows missing: the same pixels as its indices and palette (see IndexedView). Empty
    // otherwise. Valid only during the call.
    imaging::IndexedView indexed;
    // For a picture handed over in bands of rows (with the pass's bands option): its rows,
    // which the observer reads during the call; pixmap then tells only the shape, its samples
    // empty. Null for a picture handed over whole.
    imaging::BandSource *bands = nullptr;
    // For an image stored as a baseline JPEG in DeviceGray or DeviceRGB with no decode array
    // and no mask: the stream's original bytes, which may be written out unchanged. Empty
    // otherwise. Valid only during the call.
    std::span<const std::uint8_t> originalJpeg;
    // For an image asked for in its stored form that has one (see StoredImage): that form.
    StoredImage stored;
    // The alpha comes from the image's soft mask or mask (partly transparent pixels are
    // likely), as asked for with the pass's alpha option.
    bool alphaFromMask = false;
    // The image's data ended before its last row (a file cut short): the rows that survived,
    // white below.
    bool partial = false;
    // For a page render: the page's content could not be read in full (see PageReading); what
    // could be read was drawn.
    bool readInPart = false;
    // For an image of 16 bits per component in gray or RGB handed over directly: its samples at
    // that depth (n = 1 or 3, two bytes each, most significant first), which a PNG keeps
    // instead of pixmap's. Empty otherwise. Valid only during the call.
    imaging::PixmapView deep;
    // The resolution the picture is meant at: a page render's dpi; an image's where the pages
    // walked draw it largest; none for an image drawn on no page walked.
    imaging::Resolution resolution;
    // What the picture's colours are: sRGB's for an image converted through a profile; with the
    // pass's keepIcc option, the ICC profile an RGB or gray image's samples are in, left as
    // stored (valid only during the call); nothing for device values.
    imaging::ColourTag colour;
    // How the page shows an image where the pages walked draw it largest (an inline image:
    // where it is drawn); unknown for pages and for images drawn on no page walked.
    imaging::Orientation orientation;
    // What the observer's preparePicture made of this picture, if it was called.
    std::shared_ptr<PreparedPicture> prepared;
};

// Why a page or image of a pass gave no picture.
enum class PictureFault {
    Damaged,     // its data or its content is damaged: no later run makes it
    OutOfMemory, // an allocation failed or was refused: another run may make it
};

// What an extraction pass reports while it runs. The extraction page implements it with
// its progress bar and thumbnail list; the save run and the command line with their own.
class PassObserver : public platform::ProgressSink {
public:
    // Asked before each page and each object; false ends the pass at that point.
    virtual bool keepRunning() = 0;
    // The control whose stop also ends a page in the middle of its run (keepRunning() is asked
    // only between pages and objects); null for none. It must outlive the pass.
    virtual const platform::RunControl *stopControl() const { return nullptr; }
    // The scratch image file has just been written with the next page render or image.
    virtual void scratchImageReady(const std::filesystem::path &scratchImage) = 0;
    // The pass has ended its walk; the thumbnails may be labelled.
    virtual void labelThumbnails() = 0;

    // The same as scratchImageReady, told which page (kind Page, number from 1) or image
    // object the picture is, so that it can be found again in the document.
    virtual void scratchPictureReady(const std::filesystem::path &scratchImage,
                                     ExtractedPicture::Kind /*kind*/, int /*number*/) {
        scratchImageReady(scratchImage);
    }
    // The document did not open because it needs a password that was not given or is wrong;
    // the pass ends with false.
    virtual void passwordNeeded() {}

    // An observer that answers true receives every picture through pictureReady instead of
    // the scratch image file (no file is written). Called once per pass, before the walk.
    virtual bool wantsPictures() const { return false; }
    // Returns false when the picture could not be kept (for example a write error); the
    // pass counts only kept pictures.
    virtual bool pictureReady(const ExtractedPicture & /*picture*/) { return false; }
    // A page or image that would need more memory than the pass's budget allows (bytes, an
    // estimate) was left out unmade.
    virtual void pictureTooLarge(ExtractedPicture::Kind /*kind*/, int /*number*/,
                                 std::uint64_t /*bytes*/) {}

    // A page (kind Page), an image object (kind Image) or an inline image of page number
    // (kind Inline; inlineIndex its place on the page from 1, 0 when not known) gave no
    // picture because of fault. Called in the order of the pictures, as pictureReady is.
    virtual void pictureFailed(ExtractedPicture::Kind /*kind*/, int /*number*/, int /*inlineIndex*/,
                               PictureFault /*fault*/) {}

    // Threads the pass may spread its page renders and image decodes over (pictures still
    // reach pictureReady one at a time and in the order of the one-thread pass).
    virtual int passThreads() const { return 1; }
    // Called on the thread that made the picture, by several threads at once, before the
    // picture's turn in pictureReady: the work that need not wait for that turn. Only passes
    // on more than one thread call it.
    virtual std::shared_ptr<PreparedPicture> preparePicture(const ExtractedPicture & /*picture*/) {
        return nullptr;
    }
};

} // namespace tt::extraction
