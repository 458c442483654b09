#pragma once

#include <QByteArray>
#include <QImage>

#include "extraction/PassObserver.h"

#include <filesystem>
#include <memory>
#include <vector>

class QImageReader;
class QListWidget;
class QListWidgetItem;

namespace tt::platform {
class SentMessageChannel;
}

namespace tt::extraction {

class PassObserver;
class ThumbnailMaker;

// The extraction page's thumbnails: the image list, filled on the worker while a pass runs,
// and the items of list view 1015, made from it when the pass labels its thumbnails.
//
// The image list belongs to the run, not to the page: the worker keeps it alive through its
// own reference, so a page deleted while a stopped worker finishes is never written into.
// The worker reaches the list view only through the page's channel, handing it finished
// QImages; only the UI thread makes pixmaps and items.
class ThumbnailList {
public:
    // Where a thumbnail's picture came from, so that it can be decoded again at full size.
    struct Origin {
        std::filesystem::path pdf; // the selected file, or a rebuilt PDF kept for the page
        ExtractedPicture::Kind kind = ExtractedPicture::Kind::Page;
        int number = 0; // page from 1, or object number
    };

    // Thumbnails are square, whatever the picture's shape.
    static constexpr int kSize = 200;
    // Item texts are this followed by the thumbnail's index: Image0, Image1, ...
    static constexpr const char *kItemPrefix = "Image";
    // Items made per call on the UI thread while labelling.
    static constexpr int kItemsPerCall = 32;

    // The thumbnail of a picture file: the picture stretched to 200 x 200 over white, a
    // one-pixel opaque black frame, and every white pixel made transparent (white is the
    // list's mask colour). A null image when the file can't be read (missing, or a format
    // the image reader doesn't know, such as PAM).
    static QImage make_thumbnail(const std::filesystem::path &file);
    // The same from a picture file's contents.
    static QImage thumbnailOfFile(const QByteArray &contents);
    // The same from a picture already in memory.
    static QImage make_thumbnail(const QImage &picture);
    // Pictures larger than this on a side are read scaled down to it at most, then smoothly
    // to the thumbnail's size.
    static constexpr int kReadSide = 4 * kSize;
    // Reads a picture as the thumbnails do: format from the content, no automatic rotation,
    // large pictures allowed once allowLargePictures() has run, and read scaled down to at most
    // kReadSide on either side (a PNG is then never held at its full size).
    static QImage readPicture(QImageReader &reader);
    // Raises the image reader's size ceiling for the whole process. On the UI thread, before
    // any thread reads a picture: the wizard's start, and every list's construction (a list is
    // made before its worker starts).
    static void allowLargePictures();

    ThumbnailList();
    ~ThumbnailList();
    ThumbnailList(const ThumbnailList &) = delete;
    ThumbnailList &operator=(const ThumbnailList &) = delete;

    // Worker: appends the thumbnail of the scratch image file, or nothing when it can't be
    // read. The file is read at once, so the next picture may overwrite it when this returns;
    // the thumbnail itself is made beside the pass (ThumbnailMaker).
    void add_thumbnail(const std::filesystem::path &scratchImage, Origin origin);
    void add_thumbnail(const std::filesystem::path &scratchImage) {
        add_thumbnail(scratchImage, Origin());
    }
    // Worker: one item per thumbnail, Image0 up, appended to the list view through the
    // channel. Asks observer whether to go on before each and moves its progress bar.
    // Stops at a Stop or when the page has gone.
    void label_thumbnails(PassObserver &observer, platform::SentMessageChannel &channel);
    // Worker: items for the thumbnails that have none yet, without asking whether to go on:
    // the end of a stopped run still shows what it found. False when the page has gone.
    bool label_rest(platform::SentMessageChannel &channel);
    // Removes every thumbnail (the image list only; clear the view with clearView).
    void clear_thumbnails();

    // The number of thumbnails, once those still being made are done.
    int imageCount();
    const QImage &image(int index);
    const Origin &origin(int index);
    // Changes the file that the thumbnails from index on came from (a rebuilt PDF that was
    // moved after its pass).
    void setOriginFile(int fromIndex, const std::filesystem::path &pdf);

    // UI thread: prepares list view 1015 for thumbnails (icon size, spacing, look).
    static void setUpView(QListWidget &view);
    // UI thread: appends the item Image<index> showing thumbnail; the item keeps where its
    // picture came from (originOf() reads it back).
    static void appendItem(QListWidget &view, int index, const QImage &thumbnail,
                           const Origin &origin);
    static void appendItem(QListWidget &view, int index, const QImage &thumbnail) {
        appendItem(view, index, thumbnail, Origin());
    }
    static Origin originOf(const QListWidgetItem &item);
    // UI thread: deletes every item of the view.
    static void clearView(QListWidget &view);

private:
    // A 200 x 200 picture laid over white, with the frame and the mask colour: the thumbnail.
    static QImage framed(QImage onWhite);
    // Moves the thumbnails made so far into the image list.
    void collect();
    // Appends the items of thumbnails first..end-1 on the UI thread; false when the page has
    // gone.
    bool sendItems(platform::SentMessageChannel &channel, int first, int end);

    std::unique_ptr<ThumbnailMaker> m_maker; // made with the first thumbnail
    std::vector<QImage> m_images;
    std::vector<Origin> m_origins; // one per image
    std::vector<Origin> m_pending; // handed to the maker, by tag
    int m_labelled = 0;            // thumbnails with an item in the view
};

} // namespace tt::extraction
