#include "save/PictureWriter.h"

#include <mupdf/fitz.h>
#include <new>
#include <vector>

#include "imaging/BmpEncoder.h"
#include "imaging/Compositing.h"
#include "imaging/FaxTiff.h"
#include "imaging/GifEncoder.h"
#include "imaging/JpegEncoder.h"
#include "imaging/OutputFile.h"
#include "imaging/PngEncoder.h"
#include "imaging/PngStreamWriter.h"

namespace tt::save {

using imaging::BmpEncoder;
using imaging::checkEncodable;
using imaging::extensionOf;
using imaging::GifEncoder;
using imaging::JpegEncoder;
using imaging::OutputFile;
using imaging::OutputFormat;
using imaging::PngEncoder;

namespace {

bool looksLikeJpeg(std::span<const std::uint8_t> bytes) {
    // FF D8 is JPEG's start-of-image marker and the next FF begins another marker. The size is
    // tested first to keep the indexing in range; the rest of the data is not examined.
    return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// SHA-256 of bytes held whole, as 64 lowercase hexadecimal digits: the engine's library has
// it. (Pictures are digested by OutputFile as they are written, below the engine.)
std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    fz_sha256 state;
    fz_sha256_init(&state);
    fz_sha256_update(&state, bytes.data(), bytes.size());
    unsigned char digest[32];
    fz_sha256_final(&state, digest);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

} // namespace

// For the Original format the extension set here is replaced picture by picture in encode.
PictureWriter::PictureWriter(std::filesystem::path folder, const std::filesystem::path &pdf,
                             OutputFormat format)
    : m_folder(std::move(folder)), m_naming(pdf, extensionOf(format)), m_format(format) {}

platform::Result<void> PictureWriter::write(const extraction::ExtractedPicture &picture,
                                            std::filesystem::path *written) const {
    PictureRecord record;
    platform::Result<void> result = write(picture, record, {});
    if (written && result.ok())
        *written = record.output;
    return result;
}

namespace {

using Form = extraction::StoredImage::Form;

// The png at the end is a fallback: encode asks for an extension only when it passes a stored form
// through, which excludes None.
std::string_view storedExtension(Form form) {
    switch (form) {
    case Form::Jpeg:
        return "jpg";
    case Form::Jp2:
        return "jp2";
    case Form::J2k:
        return "j2k";
    case Form::Jbig2:
        return "jb2e";
    case Form::Fax:
        return "tif";
    case Form::None:
        break;
    }
    return "png";
}

// Publishes out under the first free name of candidate(0), candidate(1), ..., each claimed
// first when there is a claim; record.output follows the name claimed.
platform::Result<void> takeName(imaging::OutputFile &out, const std::filesystem::path &folder,
                                const std::function<std::string(int)> &candidate,
                                PictureRecord &record, const NameClaim &claim) {
    int next = 0;
    int asked = -1;
    std::string name;
    bool claimed = false;
    platform::Result<void> result = out.publish(
        [&](int attempt) {
            // The same attempt asked again (the file went on another way of naming): the same
            // name.
            if (attempt == asked)
                return name;
            asked = attempt;
            // A later attempt: the name claimed last was there already.
            if (claimed)
                claim(record, NameStep::Taken);
            name = candidate(next++);
            if (claim) {
                record.output = folder / name;
                for (int passed = 0;
                     !claim(record, NameStep::Claim) && passed < OutputFile::kMaxNameAttempts;
                     ++passed) {
                    name = candidate(next++);
                    record.output = folder / name;
                }
                claimed = true;
            }
            return name;
        },
        &record.output);
    if (claimed)
        claim(record, NameStep::Settled);
    return result;
}

} // namespace

// A picture encoded into a file without a name, or why it could not be.
class PictureWriter::Encoded : public extraction::PreparedPicture {
public:
    platform::Result<void> result;
    // Null when the picture was refused before a file was made. It can also be set beside a failed
    // result, so the result has to be checked before publishing.
    std::unique_ptr<OutputFile> out;
    PictureNaming naming;
    // Whether a digest was requested; write compares this with its own need before using a
    // prepared file.
    bool digest = false;
    bool passThrough = false;

    explicit Encoded(PictureNaming names) : naming(std::move(names)) {}
};

bool PictureWriter::passesThrough(const extraction::ExtractedPicture &picture) const {
    if (m_format == OutputFormat::Jpeg)
        return looksLikeJpeg(picture.originalJpeg);
    return m_format == OutputFormat::Original && picture.stored.form != Form::None &&
           (picture.stored.form == Form::Fax || !picture.stored.bytes.empty());
}

std::shared_ptr<extraction::PreparedPicture>
PictureWriter::prepare(const extraction::ExtractedPicture &picture, bool digest) const {
    return encode(picture, digest);
}

std::unique_ptr<PictureWriter::Encoded>
PictureWriter::encode(const extraction::ExtractedPicture &picture, bool digest) const {
    const extraction::StoredImage &stored = picture.stored;
    const bool original = m_format == OutputFormat::Original;
    std::vector<std::uint8_t> wrapped;
    std::span<const std::uint8_t> passBytes;
    if (m_format == OutputFormat::Jpeg && looksLikeJpeg(picture.originalJpeg)) {
        passBytes = picture.originalJpeg;
    } else if (original && stored.form == Form::Fax) {
        wrapped = imaging::FaxTiff::wrap(stored.bytes, stored.fax);
        passBytes = wrapped;
    } else if (original && stored.form != Form::None) {
        passBytes = stored.bytes;
    }
    const bool passThrough = !passBytes.empty();
    // Original writes what it does not pass through as PNG.
    const OutputFormat format = original ? OutputFormat::Png : m_format;
    auto encoded = std::make_unique<Encoded>(
        original ? m_naming.withExtension(passThrough ? storedExtension(stored.form) : "png")
                 : m_naming);
    encoded->digest = digest;
    encoded->passThrough = passThrough;
    // Refuse before touching the folder, so a picture we can't encode leaves no trace.
    // Rows in bands reach only the streaming PNG writer; the caller gathers them for any other.
    const bool banded = picture.bands && !passThrough;
    if (banded && format != OutputFormat::Png) {
        encoded->result = platform::Error::refused("the picture comes in bands of rows, "
                                                   "which only PNG takes");
        return encoded;
    }
    if (!passThrough) {
        imaging::PixmapView shape = picture.pixmap;
        // The rows of a banded picture come later: its shape alone is checked.
        static const std::uint8_t rowsLater = 0;
        if (banded)
            shape.samples = &rowsLater;
        if (const platform::Result<void> usable = checkEncodable(shape); !usable) {
            encoded->result = platform::Error::refused(usable.error().message);
            return encoded;
        }
    }
    try {
        // Page renders go out on white; images keep their own transparency. JPEG and BMP lay
        // every picture over white themselves, and a picture too large for GIF is refused
        // unread.
        imaging::PixmapView pixmap = picture.pixmap;
        std::vector<std::uint8_t> flattened;
        const bool keepsAlpha = format == OutputFormat::Png ||
                                (format == OutputFormat::Gif && pixmap.w <= GifEncoder::kMaxSide &&
                                 pixmap.h <= GifEncoder::kMaxSide);
        if (banded) {
            // Neither a page render nor an image with a mask comes in bands: nothing to lay over
            // white or to unmultiply.
        } else if (!passThrough && keepsAlpha &&
                   picture.kind == extraction::ExtractedPicture::Kind::Page &&
                   imaging::hasTransparency(pixmap))
            pixmap = imaging::opaqueOverWhite(pixmap, flattened);
        else if (format == OutputFormat::Png && picture.alphaFromMask)
            pixmap = imaging::straightAlpha(pixmap, flattened); // PNG keeps colour unmultiplied
        encoded->out = std::make_unique<OutputFile>(m_folder);
        OutputFile &out = *encoded->out;
        if (!out.good()) {
            encoded->result = out.status();
            return encoded;
        }
        if (digest)
            out.digestContent();
        platform::Result<void> result;
        if (passThrough) {
            out.write(passBytes.data(), passBytes.size());
            result = out.status();
        } else {
            switch (format) {
            case OutputFormat::Png:
            case OutputFormat::Original:
                // The palette form tells the pixels given, not those laid over white or
                // unmultiplied.
                // A 16-bit image keeps its depth; its 8-bit pixels are for the other formats.
                if (picture.deep.samples && !banded)
                    result = PngEncoder::encodeDeep(picture.deep, out, picture.resolution,
                                                    picture.colour);
                else
                    result =
                        banded
                            ? imaging::PngStreamWriter::encode(pixmap, *picture.bands, out,
                                                               picture.resolution, picture.colour)
                            : PngEncoder::encode(
                                  pixmap, out,
                                  pixmap.samples == picture.pixmap.samples ? picture.indexed
                                                                           : imaging::IndexedView{},
                                  picture.resolution, picture.colour,
                                  picture.kind == extraction::ExtractedPicture::Kind::Page
                                      ? imaging::png::Effort::Quick
                                      : imaging::png::Effort::Full);
                break;
            case OutputFormat::Jpeg:
                result = JpegEncoder::encode(pixmap, out, picture.resolution, picture.colour);
                break;
            case OutputFormat::Bmp:
                result = BmpEncoder::encode(pixmap, out, picture.resolution);
                break;
            case OutputFormat::Gif:
                result = GifEncoder::encode(pixmap, out);
                break;
            }
        }
        encoded->result = result;
    } catch (const std::bad_alloc &) {
        encoded->result = platform::Error::refusedForMemory("not enough memory for this picture");
    }
    return encoded;
}

platform::Result<void> PictureWriter::write(const extraction::ExtractedPicture &picture,
                                            PictureRecord &record, const NameClaim &claim) const {
    std::unique_ptr<Encoded> own;
    Encoded *encoded = dynamic_cast<Encoded *>(picture.prepared.get());
    if (!encoded || encoded->digest != static_cast<bool>(claim) || !encoded->out) {
        if (encoded && !encoded->out && encoded->digest == static_cast<bool>(claim))
            return encoded->result; // refused before any file was made
        own = encode(picture, static_cast<bool>(claim));
        encoded = own.get();
    }
    if (!encoded->result.ok())
        return encoded->result;
    try {
        return publish(*encoded, picture, record, claim);
    } catch (const std::bad_alloc &) {
        return platform::Error::refusedForMemory("not enough memory for this picture");
    }
}

platform::Result<void> PictureWriter::publish(Encoded &encoded,
                                              const extraction::ExtractedPicture &picture,
                                              PictureRecord &record, const NameClaim &claim) const {
    const extraction::StoredImage &stored = picture.stored;
    OutputFile &out = *encoded.out;
    const PictureNaming &naming = encoded.naming;
    record.kind = picture.kind;
    record.number = picture.number;
    record.width = picture.pixmap.w;
    record.height = picture.pixmap.h;
    record.format = m_format;
    record.bytes = out.bytesWritten();
    record.sha256 = out.contentDigest();
    platform::Result<void> result = takeName(
        out, m_folder,
        [&](int suffix) {
            return naming.candidate(picture.kind, picture.number, suffix, picture.inlineIndex,
                                    picture.pageCount);
        },
        record, claim);
    if (!result.ok() || !encoded.passThrough || stored.form != Form::Jbig2 ||
        stored.globals.empty())
        return result;
    // The global segments go beside the stream, under its name, claimed as the stream was.
    const std::string base = record.output.stem().string();
    OutputFile globals(m_folder);
    if (globals.good())
        globals.write(stored.globals.data(), stored.globals.size());
    if (!globals.good())
        return globals.status();
    PictureRecord part = record;
    part.bytes = stored.globals.size();
    part.sha256 = claim ? sha256Hex(stored.globals) : std::string();
    result = takeName(
        globals, m_folder,
        [&](int suffix) {
            return suffix == 0 ? base + ".jb2g" : base + "-" + std::to_string(suffix) + ".jb2g";
        },
        part, claim);
    if (result.ok()) {
        record.globalsOutput = part.output;
        record.globalsBytes = part.bytes;
        record.globalsSha256 = part.sha256;
    }
    return result;
}

} // namespace tt::save
