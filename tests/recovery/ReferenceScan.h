/*
 * Works in two passes over the data. The first cuts it into lines at CR or LF and notes up to four
 * markers for a line: T for a trailer, S for an object header, E for endobj and D for %%EOF. The
 * second walks the markers, keeps S followed by E and T followed by D, deletes what does not pair
 * and turns the pairs into spans. Span keys are marker indexes, so they depend on the deletions
 * made before them.
 */
#pragma once

// A plain, byte-by-byte rendering of the raw scan's rules, kept deliberately naive: the tests
// and the fuzz target compare the real scanner's markers, spans and progress against it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/PdfTextRules.h"
#include "recovery/ScanRecords.h"

namespace tt::test {

struct ReferenceScan {
    std::vector<recovery::RawMarker> lineMarkers; // before pairing
    std::vector<recovery::RawMarker> markers;     // after pairing
    // The first span of a number stays; emplace ignores later ones.
    std::map<std::int32_t, recovery::ObjectSpan> spansByNumber;
    // Keyed by the index of the pair's first marker. Pairs take two places from index 0 on, so the
    // keys are even, and later deletions happen behind them.
    std::map<std::uint32_t, recovery::ObjectSpan> spansInOrder;
    std::vector<int> progress;
    std::uint32_t highestNumber = 0;
    bool rootPending = true;
    std::string rootNumberText;
};

// Where the line's first object header " G obj" starts (its space), G being one or more
// digits; npos without one.
inline std::size_t firstObjectHeader(const std::string &line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != ' ')
            continue;
        // In "12 0 obj" the space at 2 is followed by a digit, j stops at 4 and " obj" matches
        // there, so 2 is returned and the text before it is the object number.
        std::size_t j = i + 1;
        while (j < line.size() && line[j] >= '0' && line[j] <= '9')
            ++j;
        if (j > i + 1 && line.compare(j, 4, " obj") == 0)
            return i;
    }
    return std::string::npos;
}

inline ReferenceScan referenceScan(std::string_view data) {
    using recovery::RawMarker;
    ReferenceScan out;
    const std::size_t length = data.size();
    std::size_t position = 0;
    while (position < length) {
        std::string line;
        for (std::size_t i = position; i < length && data[i] != '\r' && data[i] != '\n'; ++i)
            line += data[i];
        const auto start = static_cast<std::uint32_t>(position);
        const std::size_t t = line.find("trailer");
        const std::size_t o = firstObjectHeader(line);
        const std::size_t e = line.find("endobj");
        const std::size_t d = line.find("%%EOF");
        // Markers are pushed in the order T, S, E, D, wherever the words stand in the line. T and
        // E carry the word's own offset, S and D the start of the line.
        if (t != std::string::npos)
            out.lineMarkers.push_back(
                {'T', static_cast<std::uint32_t>(start + t), recovery::kTrailerNumber});
        if (o != std::string::npos)
            out.lineMarkers.push_back(
                {'S', start, recovery::text::readNumber(std::string_view(line).substr(0, o))});
        if (e != std::string::npos)
            out.lineMarkers.push_back({'E', static_cast<std::uint32_t>(start + e), 0});
        if (d != std::string::npos)
            out.lineMarkers.push_back({'D', start, 0});
        // A line with text stops in front of its line end, which the next rounds pass as empty
        // lines of one byte. CR LF therefore takes two steps.
        position += line.empty() ? 1 : line.size();
        // Only a step that ends exactly on such a position reports; a long line can jump over it.
        if (position % 10000 == 9999)
            out.progress.push_back(static_cast<int>(static_cast<float>(position) /
                                                    static_cast<float>(length) * 1000.0f));
    }

    std::vector<RawMarker> markers = out.lineMarkers;
    std::size_t i = 0;
    // The empty check comes first because size() - 1 would wrap round to a huge value.
    while (!markers.empty() && i < markers.size() - 1) {
        const RawMarker f = markers[i], s = markers[i + 1];
        if ((f.kind == 'S' && s.kind == 'E') || (f.kind == 'T' && s.kind == 'D')) {
            if (f.kind != 'T' && static_cast<std::uint32_t>(f.value) > out.highestNumber)
                out.highestNumber = static_cast<std::uint32_t>(f.value);
            // Signed and 64 bits wide, since a %%EOF line that starts before its trailer word can
            // make the length zero or negative.
            std::int64_t spanLength = std::int64_t{s.offset} - f.offset + 7;
            if (f.kind == 'T') {
                // A trailer stops at the end of its "%%EOF" line when that comes sooner.
                const std::string_view after = data.substr(s.offset, 7);
                const std::size_t eol = after.find_first_of("\r\n");
                if (eol != std::string_view::npos) {
                    // For "%%EOF", LF and one more byte, the line ends at 6 of the 7 bytes, so one
                    // is taken off.
                    const std::size_t lineEnd = eol + (after.substr(eol, 2) == "\r\n" ? 2 : 1);
                    spanLength -= static_cast<std::int64_t>(after.size() - lineEnd);
                }
            }
            // Without a span the pair still stays in the list.
            if (spanLength > 0) {
                if (f.offset + spanLength > static_cast<std::int64_t>(length))
                    spanLength = static_cast<std::int64_t>(length) - f.offset;
                const recovery::ObjectSpan span{f.value, f.offset,
                                                static_cast<std::uint32_t>(spanLength)};
                const bool added = out.spansByNumber.emplace(f.value, span).second;
                // Asked even when the span was a duplicate, so a later trailer can supply the
                // Root.
                if (f.kind == 'T' && out.rootPending) {
                    std::string text(data.substr(span.offset, span.length));
                    // Cuts the text at its first zero byte; a Root behind it is not seen.
                    text = text.c_str();
                    const std::size_t r = text.find("Root");
                    if (r != std::string::npos) {
                        const std::string after = text.substr(r + 4, 10);
                        out.rootNumberText = std::to_string(recovery::text::readNumber(after));
                        out.rootPending = false;
                    }
                }
                if (added)
                    out.spansInOrder.emplace(static_cast<std::uint32_t>(i), span);
            }
            i += 2;
        } else {
            // Drops only the first marker and keeps i, so the second gets its turn: S S E keeps
            // the later S.
            markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    out.markers = markers;
    return out;
}

} // namespace tt::test
