// write_png against zlib's compress alone on the same pixels, side by side in one run.
//
// Each iteration compresses the Sub-filtered raster with compress() (what the writer cannot
// beat) and then writes the same pixmap with write_png to a file; the reported time is the
// writer's, and the counter "writer/compress" is the ratio of the two totals.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include "extraction/PDFMgmtcls.h"

using tt::extraction::CPDFMgmtcls;
using tt::extraction::ExtractedPicture;
using tt::imaging::PixmapView;

namespace {

struct Raster {
    int w = 0, h = 0, n = 4;
    std::vector<std::uint8_t> samples;
    // The view borrows the vector's memory, so it is valid only while this Raster lives and its
    // samples are not resized. Rows follow each other without padding: 1200 pixels of 4 bytes give
    // a stride of 4800.
    PixmapView view() const {
        PixmapView v;
        v.w = w;
        v.h = h;
        v.n = n;
        v.stride = static_cast<std::int64_t>(w) * n;
        v.samples = samples.data();
        return v;
    }
};

// A rendered page of the shipped sample: mostly flat colour and text.
Raster pageRaster() {
    // If the document does not open, the raster stays empty, with zero width and height.
    Raster r;
    CPDFMgmtcls engine;
    if (engine.open_document(TT_SAMPLE_PDF))
        engine.page_picture(1, [&](const ExtractedPicture &p) {
            r.w = p.pixmap.w;
            r.h = p.pixmap.h;
            r.n = p.pixmap.n;
            // The pixels are copied because the raster is used after the engine, a local of this
            // function, has been destroyed.
            r.samples.assign(p.pixmap.samples, p.pixmap.samples + std::size_t(r.w) * r.h * r.n);
            return true;
        });
    return r;
}

// A photograph-like raster: smooth shapes with fine noise, opaque.
Raster photoRaster() {
    Raster r;
    r.w = 1200;
    r.h = 900;
    r.samples.resize(std::size_t(r.w) * r.h * 4);
    // The fixed seed gives the same pixels on every run, so timings of different runs compare like
    // with like.
    unsigned seed = 12345;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            seed = seed * 1103515245 + 12345;
            // Four bits of the generator, 0 to 15, shifted to the range -8 to 7.
            const int noise = int((seed >> 16) & 15) - 8;
            std::uint8_t *p = &r.samples[(std::size_t(y) * r.w + x) * 4];
            p[0] = std::uint8_t(std::clamp(int(128 + 100 * std::sin(x * 0.01) + noise), 0, 255));
            p[1] = std::uint8_t(std::clamp(int(128 + 100 * std::cos(y * 0.013) + noise), 0, 255));
            // The diagonal ramp climbs one step per 8 pixels and wraps once near the far corner: x
            // + y = 2048 gives 256, which becomes 0. Noise can push it to -8 or 262, hence the
            // clamp.
            p[2] = std::uint8_t(std::clamp(int((x + y) / 8 % 256 + noise), 0, 255));
            p[3] = 255;
        }
    return r;
}

// Builds the byte stream a PNG encoder would compress with filter type 1 (Sub) on every row: one
// type byte, then each sample minus the same channel of the pixel to its left. The difference
// wraps modulo 256, so 10 after 250 is stored as 16. The first pixel has no left neighbour and is
// stored unchanged.
std::vector<std::uint8_t> subFiltered(const Raster &r) {
    const std::size_t row = std::size_t(r.w) * r.n;
    std::vector<std::uint8_t> out;
    out.reserve((row + 1) * r.h);
    for (int y = 0; y < r.h; ++y) {
        const std::uint8_t *s = &r.samples[y * row];
        out.push_back(1);
        for (std::size_t i = 0; i < row; ++i)
            out.push_back(std::uint8_t(s[i] - (i >= std::size_t(r.n) ? s[i - r.n] : 0)));
    }
    return out;
}

void writerAgainstCompress(benchmark::State &state, const Raster &raster) {
    // Filtered once, outside the loop, so the compress() time holds no filtering.
    const std::vector<std::uint8_t> filtered = subFiltered(raster);
    // compressBound() is the worst-case output size, so compress() cannot run out of room.
    std::vector<std::uint8_t> compressed(compressBound(filtered.size()));
    char folder[] = "/tmp/tt-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path out = std::filesystem::path(folder) / "out.png";
    double writerSeconds = 0, compressSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // compress() overwrites length with the size it produced, so the full capacity is set
        // again in each iteration.
        uLongf length = compressed.size();
        compress(compressed.data(), &length, filtered.data(), filtered.size());
        auto t1 = std::chrono::steady_clock::now();
        if (CPDFMgmtcls::write_png(raster.view(), out, true) != 0)
            state.SkipWithError("write_png failed");
        auto t2 = std::chrono::steady_clock::now();
        const double w = std::chrono::duration<double>(t2 - t1).count();
        writerSeconds += w;
        compressSeconds += std::chrono::duration<double>(t1 - t0).count();
        // With manual timing only this value counts, which keeps the compress() call out of the
        // reported time.
        state.SetIterationTime(w);
    }
    // Throughput counts the raw samples, not the filtered or compressed bytes.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(raster.samples.size()));
    state.counters["writer/compress"] = writerSeconds / compressSeconds;
    state.counters["pixels"] = double(raster.w) * raster.h;
    std::filesystem::remove_all(folder);
}

} // namespace

int main(int argc, char **argv) {
    // Both rasters are built before the arguments are parsed, so a filter that selects one
    // benchmark still pays for both.
    static const Raster page = pageRaster();
    static const Raster photo = photoRaster();
    benchmark::RegisterBenchmark("write_png/sample-page", writerAgainstCompress, page)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("write_png/photo-1200x900", writerAgainstCompress, photo)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
