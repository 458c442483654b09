// The save run's PNG and GIF encoders side by side with plain deflate, in one run.
//
// The pictures are real: page renders (72 pixels per inch) and decoded images of the PDFs in
// the folders given on the command line. Every figure is the total over all pictures, the
// median of several rounds. Printed:
//   - zlib compress() at levels 1, 6, 9 and libdeflate at levels 1, 6, 9, 12 on the
//     Sub-filtered rows every PNG writer here makes (time and bytes);
//   - write_png (the scratch-file writer), the save run's PNG encoder and its GIF encoder;
//   - libimagequant's quantise-and-remap at each speed on the pictures of more than 256
//     colours;
//   - the ratios: PNG encoder / compress() level 6 (time and bytes) and GIF / PNG encoder.
//
//   EncoderBench [--rounds N] [--pages-per-file N] folder-or-pdf...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include <libdeflate.h>
#include <libimagequant.h>
#include <unistd.h>
#include <zlib.h>

#include "extraction/PDFMgmtcls.h"
#include "imaging/Compositing.h"
#include "imaging/GifEncoder.h"
#include "imaging/OutputFile.h"
#include "imaging/PngEncoder.h"
#include "imaging/PngWriter.h"

namespace fs = std::filesystem;
using tt::extraction::CPDFMgmtcls;
using tt::extraction::ExtractedPicture;
using tt::imaging::PixmapView;

namespace {

struct Raster {
    std::string name;
    int w = 0, h = 0, n = 0;
    std::vector<std::uint8_t> samples;
    std::vector<std::uint8_t> filtered; // Sub filter, one tag byte per row, alpha kept
    bool manyColours = false;
    PixmapView view() const {
        PixmapView v;
        v.w = w;
        v.h = h;
        v.n = n;
        v.stride = std::int64_t(w) * n;
        v.colorspace = n == 1 ? "" : (n == 2 ? "DeviceGray" : "DeviceRGB");
        v.samples = samples.data();
        return v;
    }
};

void filter(Raster &r) {
    const std::size_t row = std::size_t(r.w) * r.n;
    r.filtered.resize((row + 1) * r.h);
    for (int y = 0; y < r.h; ++y) {
        const std::uint8_t *s = &r.samples[y * row];
        std::uint8_t *d = &r.filtered[y * (row + 1)];
        *d++ = 1;
        for (std::size_t i = 0; i < row; ++i)
            d[i] = std::uint8_t(s[i] - (i >= std::size_t(r.n) ? s[i - r.n] : 0));
    }
}

bool countsMoreThan256(const Raster &r) {
    std::vector<std::uint8_t> rgba(std::size_t(r.w) * 4);
    std::unordered_set<std::uint32_t> seen;
    const PixmapView v = r.view();
    for (int y = 0; y < r.h; ++y) {
        tt::imaging::keyedRgbaRow(v, y, rgba.data());
        for (int x = 0; x < r.w; ++x) {
            std::uint32_t c;
            std::memcpy(&c, &rgba[4 * x], 4);
            seen.insert(c);
            if (seen.size() > 256)
                return true;
        }
    }
    return false;
}

void collect(const fs::path &pdf, int pagesPerFile, std::vector<Raster> &out) {
    CPDFMgmtcls engine;
    if (!engine.open_document(pdf))
        return;
    auto keep = [&](const std::string &name) {
        return [&out, name](const ExtractedPicture &p) {
            const int n = p.pixmap.n;
            if ((n != 1 && n != 2 && n != 4) || p.pixmap.w <= 0 || p.pixmap.h <= 0)
                return true;
            Raster r;
            r.name = name;
            r.w = p.pixmap.w;
            r.h = p.pixmap.h;
            r.n = n;
            r.samples.resize(std::size_t(r.w) * r.h * n);
            for (int y = 0; y < r.h; ++y)
                std::memcpy(&r.samples[std::size_t(y) * r.w * n],
                            p.pixmap.samples + y * p.pixmap.stride, std::size_t(r.w) * n);
            out.push_back(std::move(r));
            return true;
        };
    };
    const std::string base = pdf.filename().string();
    for (int page = 1; page <= std::min(engine.page_count(), pagesPerFile); ++page)
        engine.page_picture(page, keep(base + " page " + std::to_string(page)));
    for (int num = 1; num < engine.object_count(); ++num)
        if (engine.is_image_object(num))
            engine.image_picture(num, keep(base + " image " + std::to_string(num)));
}

struct Figure {
    double seconds = 0;
    std::size_t bytes = 0;
};

// Median over rounds of the total time; bytes from the last round.
Figure measure(int rounds, const std::function<std::size_t()> &once) {
    std::vector<double> times;
    std::size_t bytes = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        bytes = once();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], bytes};
}

std::size_t fileSize(const fs::path &p) {
    std::error_code ec;
    const auto s = fs::file_size(p, ec);
    return ec ? 0 : std::size_t(s);
}

// The bytes an encoder leaves in its temporary file; the file goes when out does.
template <typename Encode>
std::size_t encodedSize(const fs::path &folder, const Raster &r, Encode encode) {
    tt::imaging::OutputFile out(folder);
    encode(r.view(), out);
    out.close();
    return fileSize(out.temporaryPath());
}

void row(const char *label, const Figure &f, const Figure &reference) {
    std::printf("%-34s %9.3f s %12zu B   time %5.2f  bytes %5.3f\n", label, f.seconds, f.bytes,
                f.seconds / reference.seconds, double(f.bytes) / double(reference.bytes));
}

} // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int rounds = 3, pagesPerFile = 4;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--pages-per-file" && i + 1 < argc)
            pagesPerFile = std::max(0, std::atoi(argv[++i]));
        else
            inputs.emplace_back(a);
    }
    std::vector<fs::path> pdfs;
    for (const fs::path &in : inputs) {
        if (fs::is_directory(in)) {
            for (const auto &e : fs::directory_iterator(in))
                if (e.path().extension() == ".pdf")
                    pdfs.push_back(e.path());
        } else {
            pdfs.push_back(in);
        }
    }
    std::sort(pdfs.begin(), pdfs.end());
    std::vector<Raster> rasters;
    for (const fs::path &pdf : pdfs)
        collect(pdf, pagesPerFile, rasters);
    std::size_t pixels = 0, many = 0;
    for (Raster &r : rasters) {
        filter(r);
        r.manyColours = countsMoreThan256(r);
        pixels += std::size_t(r.w) * r.h;
        many += r.manyColours;
    }
    std::printf("%zu pictures from %zu files, %.1f Mpixel, %zu of more than 256 colours; "
                "median of %d rounds\n\n",
                rasters.size(), pdfs.size(), pixels / 1e6, many, rounds);
    if (rasters.empty())
        return 1;

    char folderName[] = "/tmp/tt-encoder-bench-XXXXXX";
    if (!mkdtemp(folderName))
        return 1;
    const fs::path folder(folderName);

    auto zlibAt = [&](int level) {
        return measure(rounds, [&] {
            std::size_t total = 0;
            std::vector<std::uint8_t> out;
            for (const Raster &r : rasters) {
                out.resize(compressBound(r.filtered.size()));
                uLongf length = out.size();
                compress2(out.data(), &length, r.filtered.data(), r.filtered.size(), level);
                total += length;
            }
            return total;
        });
    };
    // Per picture, what zlib level 6 makes: a faster deflate must not make a picture larger.
    std::vector<std::size_t> zlib6(rasters.size());
    for (std::size_t i = 0; i < rasters.size(); ++i) {
        std::vector<std::uint8_t> out(compressBound(rasters[i].filtered.size()));
        uLongf length = out.size();
        compress2(out.data(), &length, rasters[i].filtered.data(), rasters[i].filtered.size(), 6);
        zlib6[i] = length;
    }
    std::size_t larger = 0;
    auto libdeflateAt = [&](int level) {
        return measure(rounds, [&] {
            std::size_t total = 0;
            larger = 0;
            std::vector<std::uint8_t> out;
            libdeflate_compressor *c = libdeflate_alloc_compressor(level);
            for (std::size_t i = 0; i < rasters.size(); ++i) {
                const Raster &r = rasters[i];
                out.resize(libdeflate_zlib_compress_bound(c, r.filtered.size()));
                const std::size_t length = libdeflate_zlib_compress(
                    c, r.filtered.data(), r.filtered.size(), out.data(), out.size());
                larger += length > zlib6[i];
                total += length;
            }
            libdeflate_free_compressor(c);
            return total;
        });
    };
    auto encoder = [&](auto encode) {
        return measure(rounds, [&] {
            std::size_t total = 0;
            for (const Raster &r : rasters)
                total += encodedSize(folder, r, encode);
            return total;
        });
    };

    const Figure reference = zlibAt(6);
    std::printf("%-34s %11s %14s   ratios to zlib compress() level 6\n", "", "time", "size");
    for (int level : {1, 6, 9}) {
        const std::string label = "zlib compress() level " + std::to_string(level);
        row(label.c_str(), level == 6 ? reference : zlibAt(level), reference);
    }
    for (int level : {1, 6, 9, 12}) {
        const std::string label = "libdeflate level " + std::to_string(level);
        row(label.c_str(), libdeflateAt(level), reference);
        std::printf("%34s pictures larger than at zlib level 6: %zu\n", "", larger);
    }
    const Figure scratch = encoder([](const PixmapView &v, tt::imaging::OutputFile &out) {
        tt::imaging::PngWriter::write(v, out, true);
    });
    const Figure png = encoder([](const PixmapView &v, tt::imaging::OutputFile &out) {
        tt::imaging::PngEncoder::encode(v, out);
    });
    const Figure gif = encoder([](const PixmapView &v, tt::imaging::OutputFile &out) {
        tt::imaging::GifEncoder::encode(v, out);
    });
    row("write_png (scratch file)", scratch, reference);
    row("PNG encoder (save run)", png, reference);
    row("GIF encoder (save run)", gif, reference);
    std::printf("\nGIF / PNG encoder: time %.2f\n\n", gif.seconds / png.seconds);

    // What quantising costs at each speed, on the pictures that need it.
    std::printf("libimagequant quantise + remap (dithered), %zu pictures of more than 256 "
                "colours\n",
                many);
    for (int speed : {1, 3, 4, 6, 8, 10}) {
        if (!many)
            break;
        const Figure f = measure(rounds, [&] {
            std::vector<std::uint8_t> rgba, indices;
            for (const Raster &r : rasters) {
                if (!r.manyColours)
                    continue;
                rgba.resize(std::size_t(r.w) * r.h * 4);
                for (int y = 0; y < r.h; ++y)
                    tt::imaging::keyedRgbaRow(r.view(), y, rgba.data() + std::size_t(y) * r.w * 4);
                indices.resize(std::size_t(r.w) * r.h);
                liq_attr *attr = liq_attr_create();
                liq_set_speed(attr, speed);
                liq_image *image = liq_image_create_rgba(attr, rgba.data(), r.w, r.h, 0);
                liq_result *result = nullptr;
                if (image && liq_image_quantize(image, attr, &result) == LIQ_OK) {
                    liq_set_dithering_level(result, 1.0f);
                    liq_write_remapped_image(result, image, indices.data(), indices.size());
                    liq_result_destroy(result);
                }
                if (image)
                    liq_image_destroy(image);
                liq_attr_destroy(attr);
            }
            return std::size_t(0);
        });
        std::printf("  speed %2d  %9.3f s   %5.2f x PNG encoder on all pictures\n", speed,
                    f.seconds, f.seconds / png.seconds);
    }
    fs::remove_all(folder);
    return 0;
}
