// Raw scan and whole recovery on a generated 200 MB damaged PDF, side by side with the fastest
// plain line scans of the same bytes on this machine (wc -l, grep -c endobj), as ratios of
// median wall times. Also the peak memory of a whole recovery and the delay of a Stop.
//
//   recovery_scan_bench [megabytes=200] [rounds=5]
//
// The files go to $TMPDIR (default /tmp); run it twice to see the effect of a cold cache.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/RunControl.h"
#include "recovery/ScanProgressSink.h"
#include "recovery/TolvenAdvanceModeRecCls.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// A PDF as a damaged file holds it: image objects with compressed (random) streams, text
// content streams, pages, a page tree and a catalog, and a trailer, but no cross-reference.
void generate(const fs::path &path, std::uint64_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    Random random;
    std::string chunk;
    out << "%PDF-1.5\n%\xB5\xB5\xB5\xB5\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
           "2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n";
    std::uint64_t written = 0;
    int number = 3;
    while (written < bytes) {
        const int image = number++;
        const std::size_t length = 20000 + random.next() % 180000;
        chunk.assign(length, '\0');
        for (std::size_t i = 0; i + 8 <= length; i += 8) {
            const std::uint64_t v = random.next();
            std::memcpy(chunk.data() + i, &v, 8);
        }
        std::string head = std::to_string(image) +
                           " 0 obj\n<</Type/XObject/Subtype/Image/Width 256/Height 256"
                           "/BitsPerComponent 8/ColorSpace/DeviceRGB/Filter/FlateDecode/Length " +
                           std::to_string(length) + ">>\nstream\n";
        out << head << chunk << "\nendstream\nendobj\n";
        written += head.size() + length + 18;

        std::string content;
        for (int line = 0; line < 40; ++line)
            content += "BT /F1 12 Tf 72 " + std::to_string(700 - line * 14) +
                       " Td (The quick brown fox jumps over the lazy dog) Tj ET\n";
        const int contents = number++;
        const int page = number++;
        std::string rest = std::to_string(contents) + " 0 obj\n<</Length " +
                           std::to_string(content.size()) + ">>\nstream\n" + content +
                           "endstream\nendobj\n" + std::to_string(page) +
                           " 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents " +
                           std::to_string(contents) + " 0 R/Resources<</XObject<</Im1 " +
                           std::to_string(image) + " 0 R>>>>>>\nendobj\n";
        out << rest;
        written += rest.size();
    }
    out << "trailer\n<</Size " << number << "/Root 1 0 R>>\nstartxref\n0\n%%EOF\n";
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double runCommand(const std::string &command) {
    const auto start = Clock::now();
    if (std::system((command + " >/dev/null").c_str()) != 0)
        std::fprintf(stderr, "note: \"%s\" returned non-zero\n", command.c_str());
    return seconds(Clock::now() - start);
}

double scanOnly(const fs::path &file) {
    const auto start = Clock::now();
    tt::recovery::CTolvenAdvanceModeRecCls recovery;
    if (recovery.scan_raw_file(file) != 1)
        std::fprintf(stderr, "scan found nothing\n");
    const double elapsed = seconds(Clock::now() - start);
    return elapsed;
}

struct RecoveryTimes {
    double scan = 0, first = 0, second = 0;
    double total() const { return scan + first + second; }
};

RecoveryTimes wholeRecovery(const fs::path &file, const fs::path &folder) {
    RecoveryTimes times;
    {
        auto start = Clock::now();
        tt::recovery::CTolvenAdvanceModeRecCls recovery;
        recovery.scan_raw_file(file);
        times.scan = seconds(Clock::now() - start);
        start = Clock::now();
        recovery.rebuild_from_page_objects(folder / "first.pdf");
        times.first = seconds(Clock::now() - start);
        start = Clock::now();
        recovery.rebuild_without_page_objects(folder / "second.pdf");
        const auto end = Clock::now();
        times.second = seconds(end - start);
    }
    fs::remove(folder / "first.pdf");
    fs::remove(folder / "second.pdf");
    return times;
}

// Peak resident memory of a whole recovery in a child process, in bytes.
long peakMemory(const fs::path &file, const fs::path &folder) {
    const pid_t child = fork();
    if (child == 0) {
        wholeRecovery(file, folder);
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss * 1024L;
}

// Time from clearing the running flag, as a Stop does from the interface thread, to the
// scan's return. A stop is requested at the first progress report of the line loop.
class StopAtFirstProgress : public tt::recovery::ScanProgressSink {
public:
    void scanProgress(int) override {
        if (stopped == Clock::time_point{}) {
            stopped = Clock::now();
            control.request_stop();
        }
    }
    Clock::time_point stopped{};
    tt::platform::RunControl control;
};

double stopDelay(const fs::path &file) {
    StopAtFirstProgress stopper;
    tt::recovery::CTolvenAdvanceModeRecCls recovery(&stopper.control, &stopper);
    recovery.scan_raw_file(file);
    const auto returned = Clock::now();
    return stopper.stopped == Clock::time_point{} ? -1.0 : seconds(returned - stopper.stopped);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string pattern = (fs::temp_directory_path() / "tt-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path folder = pattern;
    const fs::path file = folder / "damaged.pdf";
    generate(file, megabytes * 1000 * 1000);
    const double size = static_cast<double>(fs::file_size(file));
    std::printf("file: %.1f MB in %s\n", size / 1e6, folder.c_str());

    std::vector<double> wc, grep, scan, whole, first, second;
    runCommand("wc -l '" + file.string() + "'"); // warm the cache
    for (int round = 0; round < rounds; ++round) {
        wc.push_back(runCommand("wc -l '" + file.string() + "'"));
        grep.push_back(runCommand("grep -c endobj '" + file.string() + "'"));
        scan.push_back(scanOnly(file));
        const RecoveryTimes times = wholeRecovery(file, folder);
        whole.push_back(times.total());
        first.push_back(times.first);
        second.push_back(times.second);
    }
    const double wcTime = median(wc), grepTime = median(grep);
    std::printf("median of %d rounds (s): wc -l %.3f, grep -c endobj %.3f, scan %.3f, "
                "whole recovery %.3f\n",
                rounds, wcTime, grepTime, median(scan), median(whole));
    std::printf("first rebuild %.3f, second rebuild %.3f\n", median(first), median(second));
    std::printf("scan / wc -l           %.2f\n", median(scan) / wcTime);
    std::printf("scan / grep -c         %.2f\n", median(scan) / grepTime);
    std::printf("recovery / wc -l       %.2f\n", median(whole) / wcTime);
    std::printf("recovery / grep -c     %.2f\n", median(whole) / grepTime);
    const long peak = peakMemory(file, folder);
    std::printf("peak memory of a whole recovery: %.1f MB = %.3f x file size\n", peak / 1e6,
                peak / size);
    std::printf("stop delay during the line loop: %.3f ms\n", stopDelay(file) * 1e3);

    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
