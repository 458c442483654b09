#include "imaging/PngRows.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "imaging/PerThread.h"

namespace tt::imaging::png {

namespace {

// dst[i] = src[i] - src[i - step] for step <= i < count, sixteen bytes at a time.
void subtractLeft(std::uint8_t *dst, const std::uint8_t *src, std::size_t step, std::size_t count) {
    typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
    std::size_t i = step;
    for (; i + 16 <= count; i += 16) {
        Bytes16 here, left;
        std::memcpy(&here, src + i, 16);
        std::memcpy(&left, src + i - step, 16);
        const Bytes16 difference = here - left;
        std::memcpy(dst + i, &difference, 16);
    }
    for (; i < count; ++i)
        dst[i] = static_cast<std::uint8_t>(src[i] - src[i - step]);
}

typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
typedef std::uint8_t Bytes8 __attribute__((vector_size(8)));
typedef std::int16_t Words8 __attribute__((vector_size(16)));

Bytes16 load(const std::uint8_t *p) {
    Bytes16 v;
    std::memcpy(&v, p, 16);
    return v;
}

void store(std::uint8_t *p, Bytes16 v) {
    std::memcpy(p, &v, 16);
}

Words8 widen(const std::uint8_t *p) {
    Bytes8 v;
    std::memcpy(&v, p, 8);
    return __builtin_convertvector(v, Words8);
}

Words8 magnitude(Words8 v) {
    return v < 0 ? -v : v;
}

// The Paeth predictor of one byte: the neighbour (left a, above b, above left c) nearest to
// a + b - c, ties going to a, then b.
std::uint8_t paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

void upRow(const std::uint8_t *row, const std::uint8_t *prior, std::size_t bytes,
           std::uint8_t *dst) {
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16)
        store(dst + i, load(row + i) - load(prior + i));
    for (; i < bytes; ++i)
        dst[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
}

void paethRow(const std::uint8_t *row, const std::uint8_t *prior, std::size_t bytes,
              std::size_t bpp, std::uint8_t *dst) {
    std::size_t i = 0;
    // With neither left nor upper left neighbour the predictor is the byte above.
    for (; i < bpp && i < bytes; ++i)
        dst[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
    for (; i + 8 <= bytes; i += 8) {
        const Words8 a = widen(row + i - bpp), b = widen(prior + i), c = widen(prior + i - bpp);
        const Words8 pa = magnitude(b - c), pb = magnitude(a - c), pc = magnitude(a + b - c - c);
        const Words8 predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        Bytes8 here;
        std::memcpy(&here, row + i, 8);
        here -= __builtin_convertvector(predicted, Bytes8);
        std::memcpy(dst + i, &here, 8);
    }
    for (; i < bytes; ++i)
        dst[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - bpp], prior[i], prior[i - bpp]));
}

// What a filtered row would cost deflate, told by the spread of its bytes: minus the sum of
// c log c over the counts c of its byte values, which falls as the row's entropy does. Sums of
// differences, the usual measure, took Up for the rows of text on a page, whose glyphs deflate
// finds again where they stay unfiltered (None): the pages came out a tenth larger than with
// None for every row. This measure matches None there and the sums on images. It reads every
// other group of four bytes: all of them made the files no smaller than a thousandth, at
// twice the cost. A page render (Effort::Quick) reads one group in four: its pages came out
// half a percent larger, its images a third of a percent, at half the cost again.
class RowCost {
public:
    // step: the bytes from one group of four read to the next (a multiple of 4).
    std::int64_t operator()(const std::uint8_t *bytes, std::size_t count, std::size_t step) {
        // The sum is kept as the counts grow, by what each step of a count adds to c log c:
        // summing over all 256 values at the end cost more than counting a row's sample. A run
        // of equal words (a page's white) is counted once, as its length. A 16-bit count holds
        // any row up to kMaxRowBytes.
        std::uint16_t counts[256] = {};
        const std::uint32_t *cLogC = m_cLogC.data();
        // Four sums, one for each byte of a word, so that the additions do not wait on each
        // other.
        std::uint64_t sums[4] = {};
        const auto add = [&](int k, std::uint8_t value, unsigned run) {
            const unsigned before = counts[value];
            counts[value] = static_cast<std::uint16_t>(before + run);
            sums[k] += cLogC[before + run] - cLogC[before];
        };
        std::uint32_t previous = 0;
        unsigned run = 0;
        const auto flush = [&] {
            add(0, previous & 255, run);
            add(1, (previous >> 8) & 255, run);
            add(2, (previous >> 16) & 255, run);
            add(3, previous >> 24, run);
        };
        std::size_t i = 0;
        for (; i + 4 <= count; i += step) {
            std::uint32_t v;
            std::memcpy(&v, bytes + i, 4);
            if (v == previous) {
                ++run;
                continue;
            }
            flush();
            previous = v;
            run = 1;
        }
        flush();
        for (; i < count; ++i)
            add(0, bytes[i], 1);
        return -static_cast<std::int64_t>(sums[0] + sums[1] + sums[2] + sums[3]);
    }

    // Ready for rows of up to bytes bytes (at most kMaxRowBytes); false when memory can't be
    // had.
    bool reserve(std::size_t bytes) {
        if (m_cLogC.size() > bytes)
            return true;
        try {
            m_cLogC.resize(bytes + 1);
        } catch (const std::bad_alloc &) {
            return false;
        }
        for (std::size_t c = 1; c <= bytes; ++c)
            m_cLogC[c] = static_cast<std::uint32_t>(static_cast<double>(c) *
                                                    std::log2(static_cast<double>(c)) * 64);
        return true;
    }

    // The longest row measured whole; a longer one is measured by its start.
    static constexpr std::size_t kMaxRowBytes = 65535;

private:
    // 64 c log2 c, for every count c a row can give: at most 2^31 for a row of kMaxRowBytes.
    std::vector<std::uint32_t> m_cLogC;
};

// What a thread keeps for choosing filters: the measure, a candidate row, and for the rows of
// a pixmap whose components are rearranged (alpha left out, RGB told as gray) the row and the
// one above, rearranged, with the number of the row held as the one above.
struct BestScratch {
    RowCost cost;
    std::vector<std::uint8_t> candidate, row, prior;
    const std::uint8_t *rowsOf = nullptr;
    int heldDn = 0;
    bool heldGray = false;
    std::int64_t rowHeld = -1;
};

// Of each pixel of src (n bytes), the first dn bytes, or with gray the first alone (dn 1) or
// the first and the last (dn 2), into dst.
void rearrange(const std::uint8_t *src, std::int32_t w, int n, int dn, bool gray,
               std::uint8_t *dst) {
    if (gray && dn == 1) {
        for (std::int32_t x = 0; x < w; ++x, src += n)
            dst[x] = src[0];
    } else if (gray) {
        for (std::int32_t x = 0; x < w; ++x, src += n, dst += 2) {
            dst[0] = src[0];
            dst[1] = src[n - 1];
        }
    } else if (n == 4 && dn == 3) {
        std::int32_t x = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Two pixels a 64-bit word, the alpha bytes shifted out; each store writes two
            // bytes past the six it keeps, which the next one overwrites, so the last pair
            // goes through the bytes below.
            for (; x + 3 <= w; x += 2, src += 8, dst += 6) {
                std::uint64_t pair;
                std::memcpy(&pair, src, 8);
                pair = (pair & 0xFFFFFFu) | (pair >> 8 & 0xFFFFFF000000u);
                std::memcpy(dst, &pair, 8);
            }
        }
        for (; x < w; ++x, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    } else {
        for (std::int32_t x = 0; x < w; ++x, src += n)
            for (int k = 0; k < dn; ++k)
                *dst++ = src[k];
    }
}

} // namespace

void filterRow(Filter filter, const std::uint8_t *row, const std::uint8_t *prior, std::size_t bytes,
               int bpp, std::uint8_t *dst) {
    *dst++ = static_cast<std::uint8_t>(filter);
    const std::size_t step = static_cast<std::size_t>(bpp);
    if (!prior && (filter == Filter::Up || filter == Filter::Paeth))
        filter = filter == Filter::Up ? Filter::None : Filter::Sub; // nothing above counts as 0
    switch (filter) {
    case Filter::None:
        std::memcpy(dst, row, bytes);
        return;
    case Filter::Sub:
        std::memcpy(dst, row, std::min(step, bytes));
        subtractLeft(dst, row, step, bytes);
        return;
    case Filter::Up:
        upRow(row, prior, bytes, dst);
        return;
    case Filter::Paeth:
        paethRow(row, prior, bytes, step, dst);
        return;
    }
}

Filter bestFilterRow(const std::uint8_t *row, const std::uint8_t *prior, std::size_t bytes, int bpp,
                     std::uint8_t *dst, std::uint8_t *scratch, Effort effort) {
    // A row the same as the one above is nothing but zeros with Up.
    if (prior && std::memcmp(row, prior, bytes) == 0) {
        filterRow(Filter::Up, row, prior, bytes, bpp, dst);
        return Filter::Up;
    }
    BestScratch *state = perThread<BestScratch>();
    const std::size_t measured = std::min(bytes, RowCost::kMaxRowBytes);
    if (!state || !state->cost.reserve(measured))
        throw std::bad_alloc();
    // On the top row Up would be None and Paeth Sub.
    static const Filter kOthers[] = {Filter::Sub, Filter::Up, Filter::Paeth};
    const std::size_t others = prior ? 3 : 1;
    // None is measured on the row itself and written only when it is kept; the best other
    // candidate so far is in kept, the next one goes to trial.
    Filter best = Filter::None;
    const std::size_t step = effort == Effort::Quick ? 16 : 8;
    std::int64_t bestCost = state->cost(row, measured, step);
    std::uint8_t *kept = dst, *trial = scratch;
    for (std::size_t k = 0; k < others; ++k) {
        // Paeth blends Sub and Up: where neither beats the row unfiltered (a row of text),
        // it won too few rows to pay for its trial.
        if (kOthers[k] == Filter::Paeth && best == Filter::None)
            break;
        filterRow(kOthers[k], row, prior, bytes, bpp, trial);
        const std::int64_t cost = state->cost(trial + 1, measured, step);
        if (cost < bestCost) {
            best = kOthers[k];
            bestCost = cost;
            std::swap(kept, trial);
        }
    }
    if (best == Filter::None)
        filterRow(Filter::None, row, prior, bytes, bpp, dst);
    else if (kept != dst)
        std::memcpy(dst, kept, bytes + 1);
    return best;
}

void sampleRow(const PixmapView &pixmap, std::int64_t y, int dn, bool gray, std::uint8_t *dst) {
    const std::int64_t stride = pixmap.stride ? pixmap.stride : std::int64_t{pixmap.w} * pixmap.n;
    const std::uint8_t *row = pixmap.samples + y * stride;
    if (dn == pixmap.n && !gray)
        std::memcpy(dst, row, static_cast<std::size_t>(pixmap.w) * dn);
    else
        rearrange(row, pixmap.w, pixmap.n, dn, gray, dst);
}

Rows bestFilterRows(const PixmapView &pixmap, int dn, bool gray, Effort effort) {
    const std::size_t bytes = static_cast<std::size_t>(pixmap.w) * dn;
    return {
        bytes + 1, pixmap.h, [&pixmap, dn, gray, bytes, effort](std::int64_t y, std::uint8_t *dst) {
            const int n = pixmap.n;
            const std::int64_t stride = pixmap.stride ? pixmap.stride : std::int64_t{pixmap.w} * n;
            const std::uint8_t *row = pixmap.samples + y * stride;
            const std::uint8_t *prior = y > 0 ? row - stride : nullptr;
            BestScratch *scratch = perThread<BestScratch>();
            if (!scratch)
                throw std::bad_alloc();
            scratch->candidate.resize(bytes + 1);
            if (dn != n || gray) {
                // Rows come in order: the row rearranged last time is this one's prior.
                if (prior && scratch->rowsOf == pixmap.samples && scratch->heldDn == dn &&
                    scratch->heldGray == gray && scratch->rowHeld == y - 1) {
                    std::swap(scratch->row, scratch->prior);
                } else if (prior) {
                    scratch->prior.resize(bytes);
                    rearrange(prior, pixmap.w, n, dn, gray, scratch->prior.data());
                }
                scratch->row.resize(bytes);
                rearrange(row, pixmap.w, n, dn, gray, scratch->row.data());
                scratch->rowsOf = pixmap.samples;
                scratch->heldDn = dn;
                scratch->heldGray = gray;
                scratch->rowHeld = y;
                row = scratch->row.data();
                prior = prior ? scratch->prior.data() : nullptr;
            }
            bestFilterRow(row, prior, bytes, dn, dst, scratch->candidate.data(), effort);
        }};
}

void subFilterRow(const PixmapView &pixmap, std::int64_t y, int dn, std::uint8_t *dst) {
    const int n = pixmap.n;
    const std::size_t w = static_cast<std::size_t>(pixmap.w);
    const std::int64_t stride = pixmap.stride ? pixmap.stride : static_cast<std::int64_t>(w) * n;
    const std::uint8_t *src = pixmap.samples + y * stride;
    *dst++ = 1; // Sub filter
    for (int k = 0; k < dn; ++k)
        dst[k] = src[k];
    if (dn == n) {
        // Packed rows: the left neighbour of every byte is dn bytes back.
        subtractLeft(dst, src, static_cast<std::size_t>(dn), w * dn);
        return;
    }
    // Alpha left out: the colour bytes packed first, so the subtraction runs over whole
    // vectors as for a packed row.
    std::vector<std::uint8_t> *scratch = perThread<std::vector<std::uint8_t>>();
    if (!scratch)
        throw std::bad_alloc();
    std::vector<std::uint8_t> &packed = *scratch;
    packed.resize(w * dn);
    std::uint8_t *q = packed.data();
    if (n == 4) {
        for (std::size_t x = 0; x < w; ++x, q += 3) {
            const std::uint8_t *s = src + x * 4;
            q[0] = s[0];
            q[1] = s[1];
            q[2] = s[2];
        }
    } else {
        for (std::size_t x = 0; x < w; ++x, q += dn)
            std::memcpy(q, src + x * n, static_cast<std::size_t>(dn));
    }
    subtractLeft(dst, packed.data(), static_cast<std::size_t>(dn), w * dn);
}

Rows subFilterRows(const PixmapView &pixmap, int dn) {
    return {static_cast<std::size_t>(pixmap.w) * dn + 1, pixmap.h,
            [&pixmap, dn](std::int64_t y, std::uint8_t *dst) { subFilterRow(pixmap, y, dn, dst); }};
}

void twoLevelRow(const PixmapView &pixmap, std::int64_t y, std::uint8_t *dst) {
    const std::int64_t stride = pixmap.stride ? pixmap.stride : pixmap.w;
    const std::uint8_t *src = pixmap.samples + y * stride;
    *dst++ = 0; // None: a difference of bits packed in bytes says nothing deflate can use
    const std::int32_t whole = pixmap.w / 8;
    for (std::int32_t i = 0; i < whole; ++i, src += 8) {
        std::uint8_t byte = 0;
        for (int k = 0; k < 8; ++k)
            byte = static_cast<std::uint8_t>(byte << 1 | (src[k] >> 7));
        dst[i] = byte;
    }
    if (const int rest = pixmap.w % 8) {
        std::uint8_t byte = 0;
        for (int k = 0; k < rest; ++k)
            byte = static_cast<std::uint8_t>(byte << 1 | (src[k] >> 7));
        dst[whole] = static_cast<std::uint8_t>(byte << (8 - rest));
    }
}

Rows twoLevelRows(const PixmapView &pixmap) {
    return {(static_cast<std::size_t>(pixmap.w) + 7) / 8 + 1, pixmap.h,
            [&pixmap](std::int64_t y, std::uint8_t *dst) { twoLevelRow(pixmap, y, dst); }};
}

PixelTraits pixelTraits(const PixmapView &pixmap) {
    PixelTraits traits;
    if ((pixmap.n != 3 && pixmap.n != 4) || !pixmap.samples)
        return traits;
    const int n = pixmap.n;
    const std::int64_t stride = pixmap.stride ? pixmap.stride : std::int64_t{pixmap.w} * n;
    typedef std::uint32_t Pixels4 __attribute__((vector_size(16)));
    // A pixel as a 32-bit word, XORed with itself a byte on: its colour bytes are equal when
    // these bits of that are 0 (red ^ green and green ^ blue), whatever the byte order; its
    // alpha is the byte at kAlpha.
    constexpr bool kLittle = std::endian::native == std::endian::little;
    constexpr std::uint32_t kColourDifferences = kLittle ? 0x0000FFFFu : 0x00FFFF00u;
    constexpr std::uint32_t kAlpha = kLittle ? 0xFF000000u : 0x000000FFu;
    bool gray = true, opaque = true;
    for (std::int64_t y = 0; y < pixmap.h && (gray || opaque); ++y) {
        const std::uint8_t *p = pixmap.samples + y * stride;
        // Differences ORed and alphas ANDed over the row, four pixels at a time, with no exit
        // before its end, so that the loop is vector code: this runs over every page render.
        std::int32_t x = 0;
        std::uint32_t differ = 0, alpha = kAlpha;
        if (n == 4) {
            Pixels4 any = {}, all = {kAlpha, kAlpha, kAlpha, kAlpha};
            for (; x + 4 <= pixmap.w; x += 4) {
                Pixels4 v;
                std::memcpy(&v, p + 4 * static_cast<std::size_t>(x), 16);
                any |= kLittle ? v ^ (v >> 8) : v ^ (v << 8);
                all &= v;
            }
            differ = (any[0] | any[1] | any[2] | any[3]) & kColourDifferences;
            alpha = all[0] & all[1] & all[2] & all[3] & kAlpha;
        }
        for (; x < pixmap.w; ++x) {
            const std::uint8_t *q = p + static_cast<std::size_t>(x) * n;
            differ |= static_cast<unsigned>(q[0] ^ q[1]) | static_cast<unsigned>(q[0] ^ q[2]);
            if (n == 4 && q[3] != 255)
                alpha = 0;
        }
        gray = gray && differ == 0;
        opaque = opaque && alpha == kAlpha;
    }
    traits.gray = gray;
    traits.transparent = n == 4 && !opaque;
    return traits;
}

bool isTwoLevel(const PixmapView &pixmap) {
    if (pixmap.n != 1 || !pixmap.samples)
        return false;
    const std::int64_t stride = pixmap.stride ? pixmap.stride : pixmap.w;
    for (std::int64_t y = 0; y < pixmap.h; ++y) {
        const std::uint8_t *row = pixmap.samples + y * stride;
        for (std::int32_t x = 0; x < pixmap.w; ++x)
            if (static_cast<std::uint8_t>(row[x] + 1) > 1) // neither 0 nor 255
                return false;
    }
    return true;
}

} // namespace tt::imaging::png
