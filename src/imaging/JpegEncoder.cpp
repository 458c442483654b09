/*
 * Compresses a pixmap to JPEG one row at a time, so only a single converted row and one output
 * chunk are held in memory. libjpeg fills the chunk and calls the destination functions here to
 * pass it on to the OutputFile. Library errors and failed writes both leave through errorExit,
 * which jumps back into encode, where the compressor is destroyed and the failure becomes a
 * Result.
 */
#include "imaging/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "imaging/Compositing.h"

namespace tt::imaging {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// pub has to stay the first member: libjpeg keeps only a pointer to it, and errorExit casts that
// pointer back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

struct Destination {
    jpeg_destination_mgr pub;
    OutputFile *out;
    JOCTET *buffer;
    bool writeFailed;
};

// libjpeg requires that error_exit never return. The text is formatted before the jump, while the
// error's code and parameters are still in cinfo.
[[noreturn]] void errorExit(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void silentMessage(j_common_ptr, int) {}

void initDestination(j_compress_ptr cinfo) {
    auto *dest = reinterpret_cast<Destination *>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kChunk;
}

// Writes the whole chunk without looking at free_in_buffer, which libjpeg does not keep up to date
// when it calls this. Returning TRUE says the buffer is empty again, so the compressor never
// suspends.
boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    auto *dest = reinterpret_cast<Destination *>(cinfo->dest);
    if (!dest->out->write(dest->buffer, kChunk)) {
        dest->writeFailed = true;
        errorExit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kChunk;
    return TRUE;
}

// Called from jpeg_finish_compress to write the partly filled last chunk: with 65000 bytes still
// free, 65536 - 65000 = 536 are written.
void termDestination(j_compress_ptr cinfo) {
    auto *dest = reinterpret_cast<Destination *>(cinfo->dest);
    std::size_t used = kChunk - dest->pub.free_in_buffer;
    if (used > 0 && !dest->out->write(dest->buffer, used)) {
        dest->writeFailed = true;
        errorExit(reinterpret_cast<j_common_ptr>(cinfo));
    }
}

} // namespace

platform::Result<void> JpegEncoder::encode(const PixmapView &pixmap, OutputFile &out,
                                           const Resolution &resolution, const ColourTag &colour) {
    if (const platform::Result<void> usable = checkEncodable(pixmap); !usable)
        return platform::Error::refused(usable.error().message);
    if (pixmap.w > kMaxSide || pixmap.h > kMaxSide)
        return platform::Error::refused("picture too large for JPEG");
    if (!out.good())
        return out.status();

    // One or two components mean gray without or with alpha, and give one JPEG component; more
    // give three.
    const bool gray = pixmap.n <= 2;
    const int components = gray ? 1 : 3;
    // Everything with a destructor lives outside the setjmp region.
    std::vector<JOCTET> buffer(kChunk);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(pixmap.w) * components);

    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    Destination dest{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = silentMessage;
    dest.out = &out;
    dest.buffer = buffer.data();

    // Set before jpeg_create_compress, so that an error raised there lands here too; cinfo starts
    // zeroed, which lets jpeg_destroy_compress run on a compressor not fully created. For a failed
    // write the file's own status is returned, since err.message then describes no library error.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        if (dest.writeFailed)
            return out.status();
        return platform::Error::refused(std::string("JPEG encoder: ") + err.message);
    }

    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyOutputBuffer;
    dest.pub.term_destination = termDestination;
    cinfo.dest = &dest.pub;

    cinfo.image_width = static_cast<JDIMENSION>(pixmap.w);
    cinfo.image_height = static_cast<JDIMENSION>(pixmap.h);
    cinfo.input_components = components;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // Needs in_color_space to be set already, and resets the density and sampling factors, so
    // those are set after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    if (resolution.known()) {
        cinfo.density_unit = 1; // dots per inch
        cinfo.X_density = Resolution::perInch16(resolution.xPpi);
        cinfo.Y_density = Resolution::perInch16(resolution.yPpi);
    }
    // Full-resolution colour: page renders are mostly text and line art, whose coloured edges
    // halved chroma would smear.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    // Writes the start of the file; extra markers such as the profile must follow it and precede
    // the first scanline.
    jpeg_start_compress(&cinfo, TRUE);
    // The profile the samples are in, in APP2 markers (split as ICC says), when it is of their
    // kind.
    if (gray ? ColourTag::grayProfile(colour.profile) : ColourTag::rgbProfile(colour.profile))
        jpeg_write_icc_profile(&cinfo, colour.profile.data(),
                               static_cast<unsigned int>(colour.profile.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        int y = static_cast<int>(cinfo.next_scanline);
        if (gray)
            grayRowOverWhite(pixmap, y, row.data());
        else
            rgbRowOverWhite(pixmap, y, row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return out.status();
}

} // namespace tt::imaging
