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
// --only deflate|write_png|gif|quantiser runs one of the four parts (the slowest deflate levels,
// zlib 9 and libdeflate 12, take minutes on a large document).
//
//   EncoderBench [--rounds N] [--pages-per-file N] [--only PART] folder-or-pdf...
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

// One picture with its rows packed: samples holds exactly w * h * n bytes, without the padding a
// pixmap's stride may add. collect() fills the samples, and main() then adds filtered and
// manyColours before anything is timed.
struct Raster {
    std::string name;
    int w = 0, h = 0, n = 0;
    std::vector<std::uint8_t> samples;
    std::vector<std::uint8_t> filtered; // Sub filter, one tag byte per row, alpha kept
    // Stays false until main() has run countsMoreThan256(); the GIF groups and the quantiser part
    // choose their pictures by it.
    bool manyColours = false;
    // The view borrows samples and owns nothing, so it is good only while this Raster lives and
    // its samples are not resized.
    PixmapView view() const {
        PixmapView v;
        v.w = w;
        v.h = h;
        v.n = n;
        v.stride = std::int64_t(w) * n;
        // Two channels are gray plus alpha and four are RGB plus alpha; collect() lets in these
        // two layouts and the single channel.
        v.colorspace = n == 1 ? "" : (n == 2 ? "DeviceGray" : "DeviceRGB");
        v.samples = samples.data();
        return v;
    }
};

// Builds the input for the deflate runs: each row becomes a tag byte 1 (PNG's Sub filter) and the
// differences from the pixel to the left. With n = 4, the pixels 10 20 30 255 and 12 20 29 255
// become 1, 10 20 30 255, 2 0 255 0. Needs a picture that is not empty, which collect() ensures.
void filter(Raster &r) {
    const std::size_t row = std::size_t(r.w) * r.n;
    r.filtered.resize((row + 1) * r.h);
    for (int y = 0; y < r.h; ++y) {
        const std::uint8_t *s = &r.samples[y * row];
        std::uint8_t *d = &r.filtered[y * (row + 1)];
        *d++ = 1;
        // The first n bytes have no left neighbour and are kept as they are. The cast wraps
        // differences modulo 256, as PNG requires, so 29 - 30 is stored as 255.
        for (std::size_t i = 0; i < row; ++i)
            d[i] = std::uint8_t(s[i] - (i >= std::size_t(r.n) ? s[i - r.n] : 0));
    }
}

// Counts distinct RGBA values as keyedRgbaRow() delivers them, not the raw samples. The quantiser
// part feeds libimagequant from the same function, so both see the same colours.
bool countsMoreThan256(const Raster &r) {
    std::vector<std::uint8_t> rgba(std::size_t(r.w) * 4);
    std::unordered_set<std::uint32_t> seen;
    const PixmapView v = r.view();
    for (int y = 0; y < r.h; ++y) {
        tt::imaging::keyedRgbaRow(v, y, rgba.data());
        for (int x = 0; x < r.w; ++x) {
            // The four bytes are copied into one integer as a set key. Only equality matters, so
            // the machine's byte order has no effect.
            std::uint32_t c;
            std::memcpy(&c, &rgba[4 * x], 4);
            seen.insert(c);
            // Tested after the insert, so the 257th colour ends the scan and a picture of exactly
            // 256 colours returns false. The set never grows past 257 entries, however large the
            // picture.
            if (seen.size() > 256)
                return true;
        }
    }
    return false;
}

// Appends the page renders and then the decoded images of one PDF to out. A file that does not
// open adds nothing, and the run goes on with the others. An image drawn on a rendered page can
// count twice, once within the page and once by itself.
void collect(const fs::path &pdf, int pagesPerFile, std::vector<Raster> &out) {
    CPDFMgmtcls engine;
    if (!engine.open_document(pdf))
        return;
    // Makes the callback for one picture. The callback holds its own copy of the name, but refers
    // to out, so it must not outlive this call of collect().
    auto keep = [&](const std::string &name) {
        return [&out, name](const ExtractedPicture &p) {
            const int n = p.pixmap.n;
            // Empty pictures and other channel counts are left out. The callback returns true here
            // just as it does for a picture it keeps.
            if ((n != 1 && n != 2 && n != 4) || p.pixmap.w <= 0 || p.pixmap.h <= 0)
                return true;
            Raster r;
            r.name = name;
            r.w = p.pixmap.w;
            r.h = p.pixmap.h;
            r.n = n;
            r.samples.resize(std::size_t(r.w) * r.h * n);
            // Copied row by row because the source rows lie stride bytes apart, while view()
            // promises rows of exactly w * n bytes.
            for (int y = 0; y < r.h; ++y)
                std::memcpy(&r.samples[std::size_t(y) * r.w * n],
                            p.pixmap.samples + y * p.pixmap.stride, std::size_t(r.w) * n);
            out.push_back(std::move(r));
            return true;
        };
    };
    const std::string base = pdf.filename().string();
    // Pages count from 1. With --pages-per-file 0 no page is rendered, but the images below are
    // still collected.
    for (int page = 1; page <= std::min(engine.page_count(), pagesPerFile); ++page)
        engine.page_picture(page, keep(base + " page " + std::to_string(page)));
    // Object 0 is never an image in a PDF, as it heads the list of free objects. The page limit
    // does not apply to this loop.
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
    // For an even number of rounds this is the upper of the two middle times: with 4 rounds, index
    // 2, the third smallest. Needs at least one round, which main() ensures.
    return {times[times.size() / 2], bytes};
}

// Two ways of doing the same work, side by side: each round runs both on every picture in
// turn, so that both meet the same load of the machine. The figure is the median over the
// rounds of the ratio of the totals, candidate / reference; each callback returns its bytes.
struct SideBySide {
    // The median of the per-round ratios, which need not equal the quotient of the two medians
    // below. Rounds of 1 s and 3 s, 2 s and 2 s, 4 s and 8 s (reference, candidate) give ratios 3,
    // 1 and 2, so 2 here, while the medians 2 s and 3 s would give 1.5.
    double ratio = 0;
    double referenceSeconds = 0, candidateSeconds = 0; // medians
};
// Calls both callbacks with the indices 0 to pictures - 1, in order, once per round. Callers rely
// on that order: they keep their byte totals in captured variables and start them again at index
// 0. Both rounds and pictures must be at least 1.
SideBySide sideBySide(int rounds, std::size_t pictures,
                      const std::function<void(std::size_t)> &reference,
                      const std::function<void(std::size_t)> &candidate) {
    std::vector<double> ratios, referenceTimes, candidateTimes;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        for (std::size_t i = 0; i < pictures; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            reference(i);
            // One reading ends the reference's time and starts the candidate's, so no work falls
            // between the two.
            const auto t1 = std::chrono::steady_clock::now();
            candidate(i);
            const auto t2 = std::chrono::steady_clock::now();
            a += std::chrono::duration<double>(t1 - t0).count();
            b += std::chrono::duration<double>(t2 - t1).count();
        }
        ratios.push_back(b / a);
        referenceTimes.push_back(a);
        candidateTimes.push_back(b);
    }
    // Each vector is sorted by itself, so equal indices no longer mean the same round. The ratios
    // therefore have to be formed inside the loop above.
    for (auto *v : {&ratios, &referenceTimes, &candidateTimes})
        std::sort(v->begin(), v->end());
    return {ratios[rounds / 2], referenceTimes[rounds / 2], candidateTimes[rounds / 2]};
}

// The bytes an encoder writes; the file goes when out does.
template <typename Encode>
std::size_t encodedSize(const fs::path &folder, const Raster &r, Encode encode) {
    // Callers time the whole call, so their figures include creating, closing and removing the
    // scratch file as well as the encoding.
    tt::imaging::OutputFile out(folder);
    // The figure is the bytes written, whatever the outcome.
    static_cast<void>(encode(r.view(), out));
    out.close();
    return std::size_t(out.bytesWritten());
}

// Signature, IHDR, the IDAT chunk's frame and IEND around the compressed rows.
constexpr std::size_t kPngFrameBytes = 8 + 25 + 12 + 12;

// Prints one result with its time and size as multiples of the reference, which must not be zero
// in either. The reference printed against itself shows 1.00 and 1.000.
void row(const char *label, const Figure &f, const Figure &reference) {
    std::printf("%-34s %9.3f s %12zu B   time %5.2f  bytes %5.3f\n", label, f.seconds, f.bytes,
                f.seconds / reference.seconds, double(f.bytes) / double(reference.bytes));
}

} // namespace

int main(int argc, char **argv) {
    // Line buffering shows each finished row at once even when the output goes to a pipe or a
    // file, which helps as some parts take minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int rounds = 3, pagesPerFile = 4;
    std::string only;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option counts only if a value follows it; as the last argument it is taken as an
        // input path, like any other word. atoi() gives 0 for text that is not a number, so
        // --rounds then falls back to 1.
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--pages-per-file" && i + 1 < argc)
            pagesPerFile = std::max(0, std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else
            inputs.emplace_back(a);
    }
    std::vector<fs::path> pdfs;
    for (const fs::path &in : inputs) {
        // Folders are not searched recursively and only the exact extension .pdf is matched, while
        // a path that is not a folder is taken whatever its extension.
        if (fs::is_directory(in)) {
            for (const auto &e : fs::directory_iterator(in))
                if (e.path().extension() == ".pdf")
                    pdfs.push_back(e.path());
        } else {
            pdfs.push_back(in);
        }
    }
    // A directory iterator promises no order; sorting keeps the order of the pictures the same
    // from run to run.
    std::sort(pdfs.begin(), pdfs.end());
    std::vector<Raster> rasters;
    for (const fs::path &pdf : pdfs)
        collect(pdf, pagesPerFile, rasters);
    std::size_t pixels = 0, many = 0;
    // Filtering and colour counting are done once here, outside every timed section.
    for (Raster &r : rasters) {
        filter(r);
        r.manyColours = countsMoreThan256(r);
        pixels += std::size_t(r.w) * r.h;
        many += r.manyColours;
    }
    std::printf("%zu pictures from %zu files, %.1f Mpixel, %zu of more than 256 colours; "
                "median of %d rounds\n\n",
                rasters.size(), pdfs.size(), pixels / 1e6, many, rounds);
    // Without pictures the reference would be zero bytes and the ratios below would have no
    // meaning.
    if (rasters.empty())
        return 1;

    // mkdtemp() replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folderName[] = "/tmp/tt-encoder-bench-XXXXXX";
    if (!mkdtemp(folderName))
        return 1;
    const fs::path folder(folderName);
    const bool all = only.empty();

    // Compresses every picture's filtered rows at one level and returns the median time and the
    // total size. The output vector is shared by the pictures of a round, so it is reallocated
    // only when a larger bound comes up.
    auto zlibAt = [&](int level) {
        return measure(rounds, [&] {
            std::size_t total = 0;
            std::vector<std::uint8_t> out;
            for (const Raster &r : rasters) {
                out.resize(compressBound(r.filtered.size()));
                // Passed in as the room available and returned as the size written, so it must be
                // set again before each call.
                uLongf length = out.size();
                compress2(out.data(), &length, r.filtered.data(), r.filtered.size(), level);
                total += length;
            }
            return total;
        });
    };
    // Per picture, what zlib level 6 makes: a faster deflate must not make a picture larger.
    std::vector<std::size_t> zlib6(rasters.size());
    // Needed by the deflate, sizes and write_png parts, so it is filled whatever --only says. The
    // sizes add up to reference.bytes, since the rows and the level are the same.
    for (std::size_t i = 0; i < rasters.size(); ++i) {
        std::vector<std::uint8_t> out(compressBound(rasters[i].filtered.size()));
        uLongf length = out.size();
        compress2(out.data(), &length, rasters[i].filtered.data(), rasters[i].filtered.size(), 6);
        zlib6[i] = length;
    }
    // Pictures whose compressed rows came out larger than zlib level 6's, and the worst excess.
    struct Larger {
        std::size_t count = 0, worst = 0;
        std::string worstName;
        // Equal sizes do not count as larger, and of equal excesses the first picture is kept.
        // Lengths of 105 against 100 and then 112 against 104 leave count 2 and worst 8, with the
        // second picture's name.
        void note(const Raster &r, std::size_t length, std::size_t reference) {
            if (length <= reference)
                return;
            ++count;
            if (length - reference > worst) {
                worst = length - reference;
                worstName = r.name;
            }
        }
        void print() const {
            std::printf("%34s pictures larger than at zlib level 6: %zu", "", count);
            if (count)
                std::printf(" (worst +%zu B, %s)", worst, worstName.c_str());
            std::printf("\n");
        }
    };
    Larger larger;
    const auto every = [](const Raster &) { return true; };

    // Measured for every choice of --only, because the rows of all the parts are given relative to
    // it.
    const Figure reference = zlibAt(6);
    std::printf("%-34s %11s %14s   ratios to zlib compress() level 6\n", "", "time", "size");
    row("zlib compress() level 6", reference, reference);
    if (all || only == "deflate") {
        // Level 6 is missing here because its row is already printed. The temporary label string
        // lives until row() has returned, so its c_str() stays valid.
        for (int level : {1, 9})
            row(("zlib compress() level " + std::to_string(level)).c_str(), zlibAt(level),
                reference);
        std::printf("\nlibdeflate against zlib compress() level 6, side by side\n");
        std::vector<std::uint8_t> zout, lout;
        for (int level : {1, 4, 5, 6, 7, 8, 9}) {
            // One compressor serves all rounds of a level and is allocated outside the timed
            // callbacks, so its setup cost is not in the figures. It must be freed only after
            // sideBySide() has returned.
            libdeflate_compressor *c = libdeflate_alloc_compressor(level);
            std::size_t bytes = 0;
            larger = {};
            const SideBySide f = sideBySide(
                rounds, rasters.size(),
                [&](std::size_t i) {
                    const Raster &r = rasters[i];
                    zout.resize(compressBound(r.filtered.size()));
                    uLongf length = zout.size();
                    compress2(zout.data(), &length, r.filtered.data(), r.filtered.size(), 6);
                },
                [&](std::size_t i) {
                    const Raster &r = rasters[i];
                    lout.resize(libdeflate_zlib_compress_bound(c, r.filtered.size()));
                    const std::size_t length = libdeflate_zlib_compress(
                        c, r.filtered.data(), r.filtered.size(), lout.data(), lout.size());
                    // Index 0 marks the start of a round. Without this reset three rounds would
                    // report three times the bytes and count each larger picture three times.
                    if (i == 0)
                        bytes = 0, larger = {};
                    bytes += length;
                    larger.note(r, length, zlib6[i]);
                });
            libdeflate_free_compressor(c);
            // The time ratio comes from the compress2() calls interleaved in these same rounds,
            // while the bytes are set against the earlier reference run, whose sizes are the same.
            std::printf("libdeflate level %-2d                 time %5.2f  bytes %5.3f\n", level,
                        f.ratio, double(bytes) / double(reference.bytes));
            larger.print();
        }
    }
    // Runs only when named with --only sizes and is not part of a full run. It compares sizes
    // alone and times nothing.
    if (only == "sizes") {
        // Per picture, libdeflate's bytes at each level against zlib level 6's, for the pictures
        // where some level comes out larger.
        const int levels[] = {4, 5, 6, 7, 8, 9, 10, 11, 12};
        std::vector<libdeflate_compressor *> compressors;
        for (int level : levels)
            compressors.push_back(libdeflate_alloc_compressor(level));
        std::printf("%-44s %9s %8s", "picture", "pixels", "zlib 6");
        for (int level : levels)
            std::printf(" %8s", ("ld " + std::to_string(level)).c_str());
        std::printf("\n");
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < rasters.size(); ++i) {
            const Raster &r = rasters[i];
            std::vector<std::size_t> sizes;
            bool any = false;
            for (libdeflate_compressor *c : compressors) {
                out.resize(libdeflate_zlib_compress_bound(c, r.filtered.size()));
                // libdeflate returns 0 when the output does not fit; a buffer of the bound's size
                // rules that out.
                sizes.push_back(libdeflate_zlib_compress(c, r.filtered.data(), r.filtered.size(),
                                                         out.data(), out.size()));
                // Every level's size is stored even once one has come out larger, because the row
                // printed below needs a value for each column.
                any = any || sizes.back() > zlib6[i];
            }
            if (!any)
                continue;
            std::printf("%-44s %9d %8zu", r.name.substr(0, 44).c_str(), r.w * r.h, zlib6[i]);
            // Subtracted as signed numbers, since a smaller result would wrap in std::size_t: 990
            // bytes against 1000 prints as -10.
            for (std::size_t size : sizes)
                std::printf(" %+8ld", long(size) - long(zlib6[i]));
            std::printf("\n");
        }
        for (libdeflate_compressor *c : compressors)
            libdeflate_free_compressor(c);
    }
    if (all || only == "write_png") {
        // write_png against compress() on the same rows, interleaved picture by picture so
        // that both see the same load of the machine.
        std::vector<double> writerTimes, compressTimes;
        std::size_t writerBytes = 0;
        Larger writerLarger;
        for (int round = 0; round < rounds; ++round) {
            double writer = 0, deflate = 0;
            // Both totals start again each round, so the last round's figures are printed rather
            // than a sum over the rounds.
            writerBytes = 0;
            writerLarger = {};
            std::vector<std::uint8_t> out;
            for (std::size_t i = 0; i < rasters.size(); ++i) {
                const Raster &r = rasters[i];
                // The rows deflated here were filtered beforehand, whereas the writer's time also
                // covers all its own work on the samples and the handling of the scratch file.
                const auto t0 = std::chrono::steady_clock::now();
                out.resize(compressBound(r.filtered.size()));
                uLongf length = out.size();
                compress2(out.data(), &length, r.filtered.data(), r.filtered.size(), 6);
                const auto t1 = std::chrono::steady_clock::now();
                const std::size_t written =
                    encodedSize(folder, r, [](const PixmapView &v, tt::imaging::OutputFile &o) {
                        return tt::imaging::PngWriter::write(v, o, true,
                                                             {"EncoderBench", "write_png"});
                    });
                const auto t2 = std::chrono::steady_clock::now();
                deflate += std::chrono::duration<double>(t1 - t0).count();
                writer += std::chrono::duration<double>(t2 - t1).count();
                // Takes off 8 + 25 + 12 + 12 = 57 bytes, which leaves the compressed rows alone
                // and makes them comparable with zlib6. The sum fits a file with a single IDAT
                // chunk and no further chunks.
                writerBytes += written - kPngFrameBytes;
                writerLarger.note(r, written - kPngFrameBytes, zlib6[i]);
            }
            writerTimes.push_back(writer);
            compressTimes.push_back(deflate);
        }
        std::vector<double> ratios;
        // Pairs the times of the same round, so it must come before writerTimes is sorted below.
        for (int i = 0; i < rounds; ++i)
            ratios.push_back(writerTimes[i] / compressTimes[i]);
        std::sort(ratios.begin(), ratios.end());
        std::sort(writerTimes.begin(), writerTimes.end());
        // This row is relative to the reference run at the start; the line printed after it uses
        // the compress2() passes interleaved with the writer.
        row("write_png (scratch file), IDAT", {writerTimes[rounds / 2], writerBytes}, reference);
        writerLarger.print();
        std::printf("\nwrite_png / compress() level 6 on the same rows: time %.2f (median of the "
                    "per-round ratios), bytes %.3f\n\n",
                    ratios[rounds / 2], double(writerBytes) / double(reference.bytes));
    }
    if (all || only == "gif") {
        // PNG and GIF encoders side by side on every picture; the same for the two groups of
        // pictures the GIF encoder treats differently.
        const auto encodeInto = [&](auto encode) {
            return [&folder, &rasters, encode](std::size_t i, std::size_t &bytes) {
                bytes += encodedSize(folder, rasters[i], encode);
            };
        };
        const auto png = encodeInto([](const PixmapView &v, tt::imaging::OutputFile &out) {
            return tt::imaging::PngEncoder::encode(v, out);
        });
        const auto gif = encodeInto([](const PixmapView &v, tt::imaging::OutputFile &out) {
            return tt::imaging::GifEncoder::encode(v, out);
        });
        std::printf("\nGIF encoder against PNG encoder (save run), side by side\n");
        // The last two groups split the pictures between them by manyColours, so each picture is
        // measured in the first group and in exactly one of the others.
        const struct {
            const char *label;
            std::function<bool(const Raster &)> pick;
        } groups[] = {
            {"all pictures", every},
            {"<= 256 colours (exact palette)", [](const Raster &r) { return !r.manyColours; }},
            {"> 256 colours (quantised)", [](const Raster &r) { return r.manyColours; }}};
        for (const auto &group : groups) {
            std::vector<std::size_t> picked;
            for (std::size_t i = 0; i < rasters.size(); ++i)
                if (group.pick(rasters[i]))
                    picked.push_back(i);
            // A group without pictures would divide zero bytes by zero.
            if (picked.empty())
                continue;
            std::size_t pngBytes = 0, gifBytes = 0;
            const SideBySide f = sideBySide(
                rounds, picked.size(),
                [&](std::size_t k) {
                    // k counts within the group and picked[k] is the index into rasters. As k
                    // starts at 0 in each round whichever pictures were picked, it is the sign to
                    // restart the total.
                    if (k == 0)
                        pngBytes = 0;
                    png(picked[k], pngBytes);
                },
                [&](std::size_t k) {
                    if (k == 0)
                        gifBytes = 0;
                    gif(picked[k], gifBytes);
                });
            std::printf("  %-32s %4zu pictures  PNG %7.3f s  GIF %7.3f s   GIF / PNG: time %.2f, "
                        "bytes %.3f\n",
                        group.label, picked.size(), f.referenceSeconds, f.candidateSeconds, f.ratio,
                        double(gifBytes) / double(pngBytes));
        }
        std::printf("\n");
    }

    // What quantising costs at each speed, on the pictures that need it.
    if ((all || only == "quantiser") && many) {
        std::printf("libimagequant quantise + remap, %zu pictures of more than 256 colours "
                    "(ratio to compress() level 6 on all pictures)\n",
                    many);
        // Runs 12 settings, each of the four speeds at three dithering levels, and each setting
        // over all rounds.
        for (float dithering : {1.0f, 0.5f, 0.0f})
            for (int speed : {4, 6, 8, 10}) {
                // The timed work includes the conversion to RGBA and the creation of the library's
                // objects for each picture, not just the quantising. No size is measured, so the
                // callback returns 0 bytes.
                const Figure f = measure(rounds, [&] {
                    std::vector<std::uint8_t> rgba, indices;
                    for (const Raster &r : rasters) {
                        if (!r.manyColours)
                            continue;
                        rgba.resize(std::size_t(r.w) * r.h * 4);
                        for (int y = 0; y < r.h; ++y)
                            tt::imaging::keyedRgbaRow(r.view(), y,
                                                      rgba.data() + std::size_t(y) * r.w * 4);
                        // The remapped picture takes one byte per pixel, an index into the
                        // palette.
                        indices.resize(std::size_t(r.w) * r.h);
                        liq_attr *attr = liq_attr_create();
                        liq_set_speed(attr, speed);
                        // The image refers to rgba without copying it, so the buffer must stay
                        // unchanged until liq_image_destroy(). The final 0 selects the library's
                        // default gamma.
                        liq_image *image = liq_image_create_rgba(attr, rgba.data(), r.w, r.h, 0);
                        liq_result *result = nullptr;
                        // result is set only on success, so dithering, remapping and its release
                        // all stay inside this branch. The dithering level belongs to the result
                        // and must be set before the remapping that uses it.
                        if (image && liq_image_quantize(image, attr, &result) == LIQ_OK) {
                            liq_set_dithering_level(result, dithering);
                            liq_write_remapped_image(result, image, indices.data(), indices.size());
                            liq_result_destroy(result);
                        }
                        // Released on its own condition, because the image exists even when
                        // quantising it has failed.
                        if (image)
                            liq_image_destroy(image);
                        liq_attr_destroy(attr);
                    }
                    return std::size_t(0);
                });
                std::printf("  speed %2d dithering %.1f %9.3f s   time %5.2f\n", speed, dithering,
                            f.seconds, f.seconds / reference.seconds);
            }
    }
    // Removes the folder made by mkdtemp() together with anything still in it.
    fs::remove_all(folder);
    return 0;
}
