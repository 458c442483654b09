// This file implements the parts of CTolvenAdvanceModeRecCls that read the damaged file: the
// object's lifetime and run control, the raw scan that pairs the markers of the file's lines
// into object and trailer spans, the harvest of its object streams, and the access to the
// file's bytes that the security discovery and the rebuilds share.

#include "recovery/TolvenAdvanceModeRecCls.h"

#include <algorithm>
#include <cstring>

#include "platform/RunControl.h"
#include "recovery/MarkerScanner.h"
#include "recovery/ObjectStreamHarvest.h"
#include "recovery/PdfTextRules.h"

namespace tt::recovery {

CTolvenAdvanceModeRecCls::CTolvenAdvanceModeRecCls(const platform::RunControl *runControl,
                                                   ScanProgressSink *progressWindow)
    : m_runControl(runControl), m_progressWindow(progressWindow) {}

CTolvenAdvanceModeRecCls::~CTolvenAdvanceModeRecCls() {
    m_droppedKeys.clear();
    m_markers.clear();
    m_spansByNumber.clear();
    m_spansInOrder.clear();
    m_sourceFile.close();
    m_outputFile.close();
    m_fileData.reset();
}

const std::atomic<std::int32_t> &CTolvenAdvanceModeRecCls::runningWord() const {
    static const std::atomic<std::int32_t> kAlwaysRunning{1};
    return m_runControl ? m_runControl->running_word() : kAlwaysRunning;
}

bool CTolvenAdvanceModeRecCls::running() const {
    return runningWord().load(std::memory_order_relaxed) != 0;
}

std::string_view CTolvenAdvanceModeRecCls::spanText(const ObjectSpan &span) const {
    return text::upToZero(std::string_view(m_fileData.data() + span.offset, span.length));
}

void CTolvenAdvanceModeRecCls::overwrite(std::uint64_t offset, std::size_t stretch,
                                         std::string_view replacement) {
    const std::size_t copied = std::min(stretch, replacement.size());
    std::memcpy(m_fileData.data() + offset, replacement.data(), copied);
    std::memset(m_fileData.data() + offset + copied, ' ', stretch - copied);
}

// ---------------------------------------------------------------------------------------------
// Raw scan

std::int32_t CTolvenAdvanceModeRecCls::scan_raw_file(const std::filesystem::path &pdfPath) {
    try {
        return scanRawFile(pdfPath);
    } catch (...) {
        // Out of memory above all: the caller goes on with the second rebuild on empty maps.
        return 0;
    }
}

std::int32_t CTolvenAdvanceModeRecCls::scanRawFile(const std::filesystem::path &pdfPath) {
    if (!running())
        return 0;
    m_scanPosition = 0;
    if (!m_sourceFile.openForReading(pdfPath))
        return 0;
    std::uint64_t size = 0;
    if (!m_sourceFile.regularFileSize(size) || size == 0 || size > kMaxFileLength)
        return 0;

    if (!m_fileData.allocate(size + MarkerScanner::kPadding))
        return 0;
    // A file that shrank since its size was taken gives what it still holds; one that grew
    // is taken as it was when opened.
    const std::int64_t got = m_sourceFile.readUpTo(m_fileData.data(), size);
    if (got <= 0) {
        m_fileData.reset();
        return 0;
    }
    m_fileLength = static_cast<std::uint32_t>(got);
    std::memset(m_fileData.data() + m_fileLength, 0, MarkerScanner::kPadding);

    MarkerScanner scanner(m_fileData.data(), m_fileLength, runningWord(), m_progressWindow);
    m_scanPosition = scanner.run(m_markers);
    if (m_markers.empty())
        return 0;
    pairMarkers();
    findSecurityHandler();
    chooseIdentifier();
    if (running())
        harvestObjectStreams();
    return 1;
}

void CTolvenAdvanceModeRecCls::harvestObjectStreams() {
    // An encrypted file's object streams open only with its keys, which its bytes alone do not
    // give; its streams are copied as they are, for a reader that has the keys.
    if (!m_encryptText.empty())
        return;
    const ObjectStreamHarvest harvest({m_fileData.data(), m_fileLength}, runningWord());
    if (harvest.streams().empty())
        return;

    // Each harvested object becomes an object of its own after the file's bytes, with a span
    // that both rebuilds treat as one found in the bytes (a page, a catalog, a colour space).
    std::string added;
    std::vector<ObjectSpan> spans;
    for (const auto &[number, body] : harvest.objects()) {
        // An object written out in the bytes is the file's own word on that number.
        if (m_spansByNumber.contains(number))
            continue;
        const std::string object =
            text::decimalText(number) + " 0 obj\r\n" + body + "\r\nendobj\r\n";
        if (std::uint64_t{m_fileLength} + added.size() + object.size() > kMaxFileLength)
            break;
        spans.push_back({number, static_cast<std::uint32_t>(m_fileLength + added.size()),
                         static_cast<std::uint32_t>(object.size())});
        added += object;
    }
    if (!added.empty()) {
        DataBlock grown;
        if (!grown.allocate(m_fileLength + added.size() + MarkerScanner::kPadding))
            return;
        std::memcpy(grown.data(), m_fileData.data(), m_fileLength);
        std::memcpy(grown.data() + m_fileLength, added.data(), added.size());
        std::memset(grown.data() + m_fileLength + added.size(), 0, MarkerScanner::kPadding);
        m_fileData.swap(grown);
        m_harvestLength = static_cast<std::uint32_t>(added.size());
    }
    // Keys after every marker's: the harvested objects follow the file's own in the rebuilds.
    auto key = static_cast<std::uint32_t>(m_markers.size());
    for (const ObjectSpan &span : spans) {
        m_spansByNumber.emplace(span.number, span);
        m_spansInOrder.emplace(key++, span);
        m_harvestedNumbers.insert(span.number);
        m_highestNumber = std::max(m_highestNumber, static_cast<std::uint32_t>(span.number));
    }
    // A stream read in full is not copied as well: a reader would take its objects again
    // from it, over the ones the rebuilds rewrote.
    std::multimap<std::int32_t, std::size_t> complete;
    for (const ObjectStreamHarvest::Stream &stream : harvest.streams())
        if (stream.complete)
            complete.emplace(stream.number, stream.headerOffset);
    for (auto it = m_spansInOrder.begin(); it != m_spansInOrder.end();) {
        const ObjectSpan &span = it->second;
        const auto [from, to] = complete.equal_range(span.number);
        const bool harvested = std::any_of(from, to, [&](const auto &stream) {
            return stream.second >= span.offset &&
                   stream.second < std::uint64_t{span.offset} + span.length;
        });
        it = harvested ? m_spansInOrder.erase(it) : std::next(it);
    }
}

std::int64_t CTolvenAdvanceModeRecCls::bytesPastLineEnd(std::uint64_t lineStart,
                                                        std::uint64_t count) const {
    const std::uint64_t end = std::min<std::uint64_t>(lineStart + count, m_fileLength);
    for (std::uint64_t at = lineStart; at < end; ++at) {
        const char c = m_fileData.data()[at];
        if (c == '\n' || c == '\r') {
            const bool crlf = c == '\r' && at + 1 < end && m_fileData.data()[at + 1] == '\n';
            return static_cast<std::int64_t>(end - (at + (crlf ? 2 : 1)));
        }
    }
    return 0;
}

void CTolvenAdvanceModeRecCls::pairMarkers() {
    // Marker i either pairs with marker i + 1 or is removed, and the next pair is looked for
    // at the same index. Compacting towards the front gives the same sequence and the same
    // indices in linear time.
    std::vector<RawMarker> &markers = m_markers;
    const std::size_t count = markers.size();
    std::size_t kept = 0;
    std::size_t next = 0;
    // A trailer without its "%%EOF", or a cross-reference stream without its "endobj" (a file
    // cut inside its last lines), gives no span, but its /ID may be the only copy of the
    // identifier an encrypted file's key needs.
    std::vector<RawMarker> unpaired;
    while (next + 1 < count && running()) {
        const RawMarker first = markers[next];
        const RawMarker second = markers[next + 1];
        if ((first.kind == 'S' && second.kind == 'E') ||
            (first.kind == 'T' && second.kind == 'D')) {
            markers[kept] = first;
            markers[kept + 1] = second;
            acceptPair(static_cast<std::uint32_t>(kept), first, second);
            kept += 2;
            next += 2;
        } else {
            if (first.kind == 'T' || first.kind == 'S')
                unpaired.push_back(first);
            ++next;
        }
    }
    if (next < count && (markers[next].kind == 'T' || markers[next].kind == 'S'))
        unpaired.push_back(markers[next]);
    while (next < count)
        markers[kept++] = markers[next++];
    markers.resize(kept);
    // Noted after the whole trailers, which stay the first word on the file's keys.
    for (const RawMarker &marker : unpaired) {
        std::string_view text = text::upToZero(
            std::string_view(m_fileData.data() + marker.offset,
                             std::min<std::uint32_t>(m_fileLength - marker.offset, 4096)));
        if (marker.kind == 'T') {
            // Up to where the trailer ends, or the next object begins.
            text = text.substr(0, std::min(text.find("startxref"), text.find(" obj")));
        } else {
            text = text.substr(0, text.find("stream"));
            if (text.find("/XRef") == std::string_view::npos)
                continue;
        }
        noteEncryption(text);
    }
}

void CTolvenAdvanceModeRecCls::acceptPair(std::uint32_t key, const RawMarker &first,
                                          const RawMarker &second) {
    if (first.kind != 'T' && static_cast<std::uint32_t>(first.value) > m_highestNumber)
        m_highestNumber = static_cast<std::uint32_t>(first.value);

    // An object span runs to one byte past "endobj", a trailer span to two bytes past the
    // "%%EOF" that opens its line. A "trailer" standing far enough behind "%%EOF" on the same
    // line gives no bytes at all: such a pair is dropped.
    std::int64_t length = std::int64_t{second.offset} - std::int64_t{first.offset} + 7;
    // The two bytes fit a line that ends in CR LF. A "%%EOF" line that ends sooner stops the
    // trailer there: the bytes after it open the next line, often the next object's header,
    // whose first digit would otherwise be written twice and make its number another.
    if (first.kind == 'T')
        length -= bytesPastLineEnd(second.offset, 7);
    if (length <= 0)
        return;
    // The last span of a file may end within those few bytes; it stops at the end of data.
    const std::uint32_t kept = static_cast<std::uint32_t>(
        std::min<std::int64_t>(length, std::int64_t{m_fileLength} - first.offset));
    const ObjectSpan span{first.value, first.offset, kept};

    const bool added = m_spansByNumber.emplace(first.value, span).second;
    // A trailer, or a cross-reference stream's dictionary (up to its data), may name them.
    if (first.kind == 'T') {
        noteEncryption(spanText(span));
    } else if (m_idText.empty() || m_encryptText.empty()) {
        const std::string_view bytes(m_fileData.data() + span.offset, span.length);
        const std::string_view head = bytes.substr(0, bytes.find("stream"));
        if (head.find("/XRef") != std::string_view::npos)
            noteEncryption(head);
    }
    if (first.kind == 'T' && m_rootPending) {
        const std::string_view trailer = spanText(span);
        const std::size_t root = text::find(trailer, "Root");
        if (root != text::npos) {
            m_rootNumberText =
                text::decimalText(text::readNumber(text::window(trailer, root + 4, 10)));
            m_rootPending = false;
        }
    }
    if (added)
        m_spansInOrder.emplace(key, span);
}

std::set<std::int32_t> CTolvenAdvanceModeRecCls::imageObjectNumbers() const {
    std::set<std::int32_t> numbers;
    for (const auto &[number, span] : m_spansByNumber) {
        if (number == kTrailerNumber)
            continue;
        // The bytes as they are, zero bytes included: stream data is binary.
        const std::string_view bytes(m_fileData.data() + span.offset, span.length);
        const std::size_t stream = bytes.find("stream");
        if (stream == std::string_view::npos)
            continue;
        const std::string_view dictionary = bytes.substr(0, stream);
        if (dictionary.find("/Subtype") == std::string_view::npos ||
            dictionary.find("/Image") == std::string_view::npos)
            continue;
        if (bytes.find("endstream", stream + 6) != std::string_view::npos)
            numbers.insert(number);
    }
    return numbers;
}

} // namespace tt::recovery
