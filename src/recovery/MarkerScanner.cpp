/*
 * Cuts a file's bytes into lines and turns the object headers, trailers and end marks found there
 * into markers. run picks the AVX2 or the baseline form of one loop, walk, in which a 64-bit mask
 * names the bytes of a block worth a closer look. Hits are taken in ascending order: matches
 * collect in a LineFinds until a line end passes them to finishLine, which appends the markers.
 * moveTo keeps the position that run returns and sends progress. Blocks are loaded whole, so the
 * caller must supply readable padding after the data.
 */
#include "recovery/MarkerScanner.h"

#include <cstring>
#include <string_view>

#include "recovery/PdfTextRules.h"
#include "recovery/ScanProgressSink.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TT_SCAN_AVX2 1
#endif

namespace tt::recovery {

namespace {

// The leading space belongs to the match, so the "obj" inside "endobj" is not taken for a header.
constexpr std::string_view kObj = " obj";
constexpr std::string_view kTrailer = "trailer";
constexpr std::string_view kEndobj = "endobj";
constexpr std::string_view kEof = "%%EOF";
// Must equal the number of bits in the mask, one for each byte of the block.
constexpr std::uint64_t kBlock = 64;

// One bit per byte of the 64 bytes at p: set for CR and LF, and where one of the four
// strings may start. A start is flagged when its first byte and one later byte match (the
// " obj" that ends an object header, "endobj" with its "j" five bytes on), which keeps false
// hits rare in compressed stream data. Reads up to p + 64 + 6.
#if defined(__SSE2__)
inline std::uint64_t candidateMask(const char *p) {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    const __m128i space = _mm_set1_epi8(' '), e = _mm_set1_epi8('e'), j = _mm_set1_epi8('j');
    const __m128i t = _mm_set1_epi8('t'), r = _mm_set1_epi8('r');
    const __m128i pct = _mm_set1_epi8('%'), f = _mm_set1_epi8('F');
    std::uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
        const char *q = p + 16 * part;
        // Byte k of b3 is the byte three places after byte k of b0, and likewise for b4 to b6.
        // ANDing two compares thus tests the first and the later byte of a start in the same lane.
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 3));
        const __m128i b4 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 4));
        const __m128i b5 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 5));
        const __m128i b6 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 6));
        const __m128i lines = _mm_or_si128(_mm_cmpeq_epi8(b0, cr), _mm_cmpeq_epi8(b0, lf));
        const __m128i obj =
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(b0, space), _mm_cmpeq_epi8(b3, j)),
                         _mm_and_si128(_mm_cmpeq_epi8(b0, e), _mm_cmpeq_epi8(b5, j)));
        const __m128i trailer = _mm_and_si128(_mm_cmpeq_epi8(b0, t), _mm_cmpeq_epi8(b6, r));
        const __m128i eof = _mm_and_si128(_mm_cmpeq_epi8(b0, pct), _mm_cmpeq_epi8(b4, f));
        const __m128i any = _mm_or_si128(_mm_or_si128(lines, obj), _mm_or_si128(trailer, eof));
        // Each part yields 16 bits, shifted to its place: byte 5 of part 2 becomes bit 37.
        mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(any)))
                << (16 * part);
    }
    return mask;
}
#else
// Must flag the same bytes as the vector forms, since walk gives the same result whichever mask it
// is built with.
inline std::uint64_t candidateMask(const char *p) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) {
        const char c = p[k];
        const bool hit = c == '\r' || c == '\n' || (c == ' ' && p[k + 3] == 'j') ||
                         (c == 'e' && p[k + 5] == 'j') || (c == 't' && p[k + 6] == 'r') ||
                         (c == '%' && p[k + 4] == 'F');
        mask |= static_cast<std::uint64_t>(hit) << k;
    }
    return mask;
}
#endif

// Wraps the mask function in a type, so that walk takes it as a template argument and the choice
// costs nothing inside the loop.
struct BaselineMask {
    static std::uint64_t at(const char *p) { return candidateMask(p); }
};

#if TT_SCAN_AVX2
// The same mask from two 32-byte halves, on processors that have AVX2. It stays an outlined
// call (the loop around it is built for the baseline processor); even so it halves the
// loop's time against the 16-byte version.
struct Avx2Mask {
    __attribute__((target("avx2"))) static std::uint64_t at(const char *p) {
        const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
        const __m256i space = _mm256_set1_epi8(' '), e = _mm256_set1_epi8('e');
        const __m256i j = _mm256_set1_epi8('j'), t = _mm256_set1_epi8('t');
        const __m256i r = _mm256_set1_epi8('r'), pct = _mm256_set1_epi8('%');
        const __m256i f = _mm256_set1_epi8('F');
        std::uint64_t mask = 0;
        for (int part = 0; part < 2; ++part) {
            const char *q = p + 32 * part;
            const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
            const __m256i b3 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 3));
            const __m256i b4 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 4));
            const __m256i b5 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 5));
            const __m256i b6 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 6));
            const __m256i lines =
                _mm256_or_si256(_mm256_cmpeq_epi8(b0, cr), _mm256_cmpeq_epi8(b0, lf));
            const __m256i obj = _mm256_or_si256(
                _mm256_and_si256(_mm256_cmpeq_epi8(b0, space), _mm256_cmpeq_epi8(b3, j)),
                _mm256_and_si256(_mm256_cmpeq_epi8(b0, e), _mm256_cmpeq_epi8(b5, j)));
            const __m256i trailer =
                _mm256_and_si256(_mm256_cmpeq_epi8(b0, t), _mm256_cmpeq_epi8(b6, r));
            const __m256i eof =
                _mm256_and_si256(_mm256_cmpeq_epi8(b0, pct), _mm256_cmpeq_epi8(b4, f));
            const __m256i any =
                _mm256_or_si256(_mm256_or_si256(lines, obj), _mm256_or_si256(trailer, eof));
            // The move mask is a signed int whose top bit is set when byte 31 is a hit. Without
            // the step through uint32_t it would be sign-extended and flag bytes 32 to 63 as well.
            mask |=
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(any)))
                << (32 * part);
        }
        return mask;
    }
};
#endif

// The length test keeps the padding out of a match: a file that ends in "endob" must not be
// completed by whatever byte follows it.
inline bool matchesAt(const char *data, std::uint64_t length, std::uint64_t at,
                      std::string_view what) {
    return at + what.size() <= length && std::memcmp(data + at, what.data(), what.size()) == 0;
}

} // namespace

// Neither the data nor the flag is copied, so both must outlive the scanner. progress may be null,
// which turns reporting off.
MarkerScanner::MarkerScanner(const char *data, std::uint64_t length,
                             const std::atomic<std::int32_t> &running, ScanProgressSink *progress)
    : m_data(data), m_length(length), m_running(running), m_progress(progress) {}

// Progress is sent in thousandths of the length: position 9999 of 20000 gives 499. Only positions
// passed in here are tested, so a 9999 in the middle of a line sends nothing.
void MarkerScanner::moveTo(std::uint64_t position) {
    m_position = position;
    if (m_progress && position % 10000 == 9999) {
        const float share = static_cast<float>(position) / static_cast<float>(m_length);
        m_progress->scanProgress(static_cast<int>(share * 1000.0f));
    }
}

void MarkerScanner::findHeader(std::uint64_t lineStart, std::uint64_t obj, LineFinds &finds) const {
    // " G obj": a space, the generation's digits (any generation, not only 0: an object
    // written again by an update keeps its number under a new generation), " obj". The digits
    // before each " obj" are walked once, so the walk stays linear in the line.
    std::uint64_t digits = obj;
    // Bounded by lineStart, so the digits of an earlier line are never taken for this one's
    // generation.
    while (digits > lineStart && m_data[digits - 1] >= '0' && m_data[digits - 1] <= '9')
        --digits;
    // Refuses a missing generation, one that opens the line with no number before it, and one not
    // set off by a space. finds then stays unset, so a later " obj" on the same line still gets
    // its chance.
    if (digits == obj || digits == lineStart || m_data[digits - 1] != ' ')
        return;
    // In a line "12 0 obj" starting at 0, obj is 4 and the digits start at 3, so header becomes 2
    // and headerEnd 8.
    finds.header = digits - 1;
    finds.headerEnd = obj + kObj.size();
}

void MarkerScanner::finishLine(std::uint64_t start, std::uint64_t end, const LineFinds &finds,
                               std::vector<RawMarker> &markers) const {
    // A find only counts when the whole string lies inside the line as read; this matters
    // only for a line cut short by a stop.
    auto inside = [end](std::uint64_t at, std::string_view what) {
        return at != LineFinds::none && at + what.size() <= end;
    };
    // Markers of one line leave in the fixed order T, S, E, D, whatever their order in the text. T
    // and E carry the offset of their own string, S and D that of the line.
    if (inside(finds.trailer, kTrailer))
        markers.push_back({'T', static_cast<std::uint32_t>(finds.trailer), kTrailerNumber});
    // The object number is read from the text between the line start and the space before the
    // generation: "12" for "12 0 obj".
    if (finds.header != LineFinds::none && finds.headerEnd <= end) {
        const std::string_view before(m_data + start, finds.header - start);
        markers.push_back({'S', static_cast<std::uint32_t>(start), text::readNumber(before)});
    }
    if (inside(finds.endobj, kEndobj))
        markers.push_back({'E', static_cast<std::uint32_t>(finds.endobj), 0});
    if (inside(finds.eof, kEof))
        markers.push_back({'D', static_cast<std::uint32_t>(start), 0});
}

std::uint64_t MarkerScanner::run(std::vector<RawMarker> &markers, bool wideBlocks) {
#if TT_SCAN_AVX2
    // The processor is asked once, on the first call, and the answer is kept for later runs.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && wideBlocks)
        return walkAvx2(markers);
#endif
    return walk<BaselineMask>(markers);
}

#if TT_SCAN_AVX2
// walk is forced inline, so the copy made here is compiled for AVX2 along with this function. Call
// it only after the processor check in run.
__attribute__((target("avx2"))) std::uint64_t
MarkerScanner::walkAvx2(std::vector<RawMarker> &markers) {
    return walk<Avx2Mask>(markers);
}
#else
std::uint64_t MarkerScanner::walkAvx2(std::vector<RawMarker> &markers) {
    return walk<BaselineMask>(markers);
}
#endif

template <class Mask>
[[gnu::always_inline]] inline std::uint64_t MarkerScanner::walk(std::vector<RawMarker> &markers) {
    const char *data = m_data;
    const std::uint64_t length = m_length;
    std::uint64_t lineStart = 0;
    std::uint64_t end = length;
    std::uint64_t nextCheck = 0;
    LineFinds finds;
    m_position = 0;

    for (std::uint64_t block = 0; block < length; block += kBlock) {
        // Block 0 is checked too, so a flag cleared beforehand returns 0 with no markers. On a
        // stop, end falls on the block boundary, and bytes from there on are not searched for
        // starts.
        if (block >= nextCheck) {
            if (m_running.load(std::memory_order_relaxed) == 0) {
                end = block;
                break;
            }
            nextCheck = block + kStopCheckBytes;
        }
        std::uint64_t mask = Mask::at(data + block);
        // Drops hits in the padding. With a length of 100, the block at 64 has 36 bytes left and
        // keeps its low 36 bits. The shift stays between 1 and 63, as a full block skips this
        // line.
        if (length - block < kBlock)
            mask &= (std::uint64_t{1} << (length - block)) - 1;
        while (mask != 0) {
            const std::uint64_t at = block + static_cast<unsigned>(__builtin_ctzll(mask));
            // Clears the lowest set bit, so hits come in ascending order. lineStart and the
            // first-match rule below depend on that.
            mask &= mask - 1;
            switch (data[at]) {
            case '\r':
            case '\n':
                // In a CR LF pair, the LF finds at equal to lineStart: there is no line to finish,
                // and moveTo was already called with this position by the CR.
                if (at > lineStart) {
                    finishLine(lineStart, at, finds, markers);
                    moveTo(at);
                }
                // The line end itself counts as an empty line of its own.
                moveTo(at + 1);
                lineStart = at + 1;
                finds = LineFinds{};
                break;
            case ' ':
                // The first match of a line wins. A match cannot run into the next line, because
                // none of the four strings contains a CR or LF.
                if (finds.header == LineFinds::none && matchesAt(data, length, at, kObj))
                    findHeader(lineStart, at, finds);
                break;
            case 'e':
                if (finds.endobj == LineFinds::none && matchesAt(data, length, at, kEndobj))
                    finds.endobj = at;
                break;
            case 't':
                if (finds.trailer == LineFinds::none && matchesAt(data, length, at, kTrailer))
                    finds.trailer = at;
                break;
            case '%':
                if (finds.eof == LineFinds::none && matchesAt(data, length, at, kEof))
                    finds.eof = at;
                break;
            default:
                break;
            }
        }
    }
    // The last line has no line end when the data stops without one or the scan was stopped. If a
    // line end came last, lineStart equals end and the position already stands there.
    if (lineStart < end) {
        finishLine(lineStart, end, finds, markers);
        moveTo(end);
    }
    return m_position;
}

} // namespace tt::recovery
