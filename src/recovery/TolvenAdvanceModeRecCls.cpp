#include "recovery/TolvenAdvanceModeRecCls.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/RunControl.h"
#include "recovery/MarkerScanner.h"
#include "recovery/ObjectStreamHarvest.h"
#include "recovery/ObjectSyntax.h"
#include "recovery/PdfTextRules.h"
#include "recovery/StandardSecurity.h"

namespace tt::recovery {

namespace {

constexpr std::string_view kRebuiltHeader = "%PDF-1.4\r\n%\xB5\xB5\xB5\xB5\r\n";
// Eight spaces close every replacement text so that a shorter number leaves the rest of the
// old reference blank instead of stale digits.
constexpr std::string_view kPadSpaces = "        ";

bool isPageTreeNode(std::string_view text) {
    return text::containsAfterStart(text, "Type /Pages") ||
           text::containsAfterStart(text, "Type/Pages");
}

// The forms the two rebuilds know for a page differ; both sets are kept as they stand, since
// each decides which objects a rebuilt file holds.
bool isPageForParentSearch(std::string_view text) {
    return text::containsAfterStart(text, "Type/Page") ||
           text::containsAfterStart(text, "Type\t/Page");
}

bool isPageForKids(std::string_view text) {
    return (text::containsAfterStart(text, "Type/Page") ||
            text::containsAfterStart(text, "Type /Page")) &&
           !text::contains(text, "Type /Pages") && !text::contains(text, "Type/Pages");
}

bool isCatalog(std::string_view text) {
    return text::containsAfterStart(text, "Type /Catalog") ||
           text::containsAfterStart(text, "Type/Catalog");
}

bool isPageOrNodeWithoutPages(std::string_view text) {
    return text::containsAfterStart(text, "Type/Page") ||
           text::containsAfterStart(text, "Type\t/Page") ||
           text::containsAfterStart(text, "Type\t/Pages") ||
           text::containsAfterStart(text, "Type/Pages");
}

bool isCatalogWithoutPages(std::string_view text) {
    return text::containsAfterStart(text, "Pages") && isCatalog(text);
}

bool isCountedWithoutPages(std::string_view text) {
    return !text::contains(text, "Type/Page") && !text::contains(text, "Type\t/Page") &&
           !text::contains(text, "trailer");
}

// "12 0 R " for a span that starts "12 0 obj": the text before the first "obj", then "R ".
std::string objectReference(std::string_view text) {
    const std::size_t obj = text::find(text, "obj");
    std::string reference(text.substr(0, obj == text::npos ? text.size() : obj));
    reference += "R ";
    return reference;
}

// The number a span's own header gives: the number rule over the text before its first space.
std::int32_t headerNumber(std::string_view text) {
    const std::size_t space = text.find(' ');
    return text::readNumber(text.substr(0, space == text::npos ? text.size() : space));
}

std::string numberText(std::uint32_t value) {
    return text::decimalText(static_cast<std::int32_t>(value));
}

} // namespace

CTolvenAdvanceModeRecCls::CTolvenAdvanceModeRecCls() = default;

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

// ---------------------------------------------------------------------------------------------
// Shared by both rebuilds

bool CTolvenAdvanceModeRecCls::writeFrontMatter(const std::string &catalogNumber,
                                                const std::string &pagesRootNumber,
                                                const std::string &count, const std::string &kids) {
    const std::string catalog = catalogNumber + " 0 obj\r\n<</Type/Catalog/Pages " +
                                pagesRootNumber + " 0 R>>\r\nendobj\r\n";
    const std::string pagesRoot = pagesRootNumber + " 0 obj\r\n<</Type/Pages/Count " + count +
                                  "/Kids[ " + kids + "] >>\r\nendobj\r\n";
    bool written = m_outputFile.writeAll(kRebuiltHeader.data(), kRebuiltHeader.size());
    written = m_outputFile.writeAll(catalog.data(), catalog.size()) && written;
    written = m_outputFile.writeAll(pagesRoot.data(), pagesRoot.size()) && written;
    return written;
}

void CTolvenAdvanceModeRecCls::eraseDroppedSpans() {
    for (const std::uint32_t key : m_droppedKeys) {
        if (!running())
            return;
        m_spansInOrder.erase(key);
    }
}

bool CTolvenAdvanceModeRecCls::writeKeptSpans() {
    for (const auto &[key, span] : m_spansInOrder) {
        if (!running())
            return false;
        // A garbled object would cost the reader the objects behind it, or the whole file.
        if (span.number != kTrailerNumber &&
            !ObjectSyntax::parses({m_fileData.data() + span.offset, span.length}))
            continue;
        if (!m_outputFile.writeAll(m_fileData.data() + span.offset, span.length))
            return false;
    }
    return true;
}

std::string CTolvenAdvanceModeRecCls::trailerText(const std::string &catalogNumber) const {
    // The size, info number and startxref are fixed: the engine rebuilds the cross-reference
    // by scanning, and only the Root entry is read from here. An encrypted source's keys
    // derive from its identifier: its own /ID and /Encrypt go in, so that the copied objects,
    // which keep their numbers, decrypt as before.
    const std::string id =
        m_idText.empty() ? "[<F5DD2E05F09FFF4C81FB1D28F22ED7A9><F5DD2E05F09FFF4C81FB1D28F22ED7A9>]"
                         : m_idText;
    const std::string encrypt = m_encryptText.empty() ? "" : "/Encrypt " + m_encryptText;
    return "\r\ntrailer\r\n<</Size 330/Root " + catalogNumber + " 0 R/Info 304 0 R/ID" + id +
           encrypt + " >>\r\nstartxref\r\n132531\r\n%%EOF";
}

namespace {

// Where key stands in a dictionary's text; npos without it.
std::size_t keyAt(std::string_view text, std::string_view key) {
    std::size_t at = text.find(key);
    while (at != std::string_view::npos) {
        const char next = at + key.size() < text.size() ? text[at + key.size()] : '\0';
        // "/IDTree" or "/EncryptMetadata" are other keys.
        if (!std::isalnum(static_cast<unsigned char>(next)))
            break;
        at = text.find(key, at + 1);
    }
    return at;
}

// The value after key in a dictionary's text: "N G R", a balanced "<<...>>" or "[...]";
// empty when it has none of these forms.
std::string valueAfter(std::string_view text, std::string_view key) {
    const std::size_t at = keyAt(text, key);
    if (at == std::string_view::npos)
        return {};
    std::size_t start = at + key.size();
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    if (start >= text.size())
        return {};
    if (std::isdigit(static_cast<unsigned char>(text[start]))) {
        const std::size_t r = text.find('R', start);
        if (r == std::string_view::npos || r - start > 24)
            return {};
        return std::string(text.substr(start, r + 1 - start));
    }
    const bool dictionary = text.substr(start, 2) == "<<";
    const bool array = text[start] == '[';
    if (!dictionary && !array)
        return {};
    int depth = 0;
    for (std::size_t i = start; i < text.size() && i - start < 4096; ++i) {
        if (dictionary && text.substr(i, 2) == "<<") {
            ++depth;
            ++i;
        } else if (dictionary && text.substr(i, 2) == ">>") {
            --depth;
            ++i;
        } else if (array && text[i] == '[') {
            ++depth;
        } else if (array && text[i] == ']') {
            --depth;
        } else {
            continue;
        }
        if (depth == 0)
            return std::string(text.substr(start, i + 1 - start));
    }
    return {};
}

} // namespace

namespace {

// The number after key in a dictionary's text ("/R 6"); -1 without one.
std::int32_t numberAfter(std::string_view text, std::string_view key) {
    for (std::size_t at = text.find(key); at != std::string_view::npos;
         at = text.find(key, at + 1)) {
        std::size_t value = at + key.size();
        // "/Rect" or "/Root" are other keys.
        if (value < text.size() && std::isalnum(static_cast<unsigned char>(text[value])))
            continue;
        while (value < text.size() && std::isspace(static_cast<unsigned char>(text[value])))
            ++value;
        if (value < text.size() && std::isdigit(static_cast<unsigned char>(text[value])))
            return text::readNumber(text.substr(value, 12));
    }
    return -1;
}

// A dictionary of the standard security handler: "/Filter /Standard" with its /O and /U.
bool isStandardSecurity(std::string_view head) {
    for (std::size_t at = head.find("/Filter"); at != std::string_view::npos;
         at = head.find("/Filter", at + 1)) {
        std::size_t value = at + 7;
        while (value < head.size() && std::isspace(static_cast<unsigned char>(head[value])))
            ++value;
        if (head.substr(value, 9) == "/Standard")
            return head.find("/O") != std::string_view::npos &&
                   head.find("/U") != std::string_view::npos;
    }
    return false;
}

} // namespace

void CTolvenAdvanceModeRecCls::findSecurityHandler() {
    // A trailer or cross-reference stream cut away with the end of a file takes the reference
    // to the encryption dictionary with it, while the dictionary itself may have survived.
    // Revisions 5 and 6 derive the key from the password and that dictionary alone; older ones
    // also need the file's identifier, without which the dictionary would only make the file
    // ask for a password that cannot open it.
    if (!m_encryptText.empty())
        return;
    for (const auto &[key, span] : m_spansInOrder) {
        if (span.number == kTrailerNumber)
            continue;
        // An encryption dictionary is a few hundred bytes: a span's start is enough to tell,
        // and the file's large streams are not read a second time.
        const std::string_view bytes = text::upToZero(std::string_view(
            m_fileData.data() + span.offset, std::min<std::uint32_t>(span.length, 4096)));
        const std::string_view head = bytes.substr(0, bytes.find("stream"));
        if (!isStandardSecurity(head))
            continue;
        if (numberAfter(head, "/R") >= 5 || !m_idText.empty()) {
            std::string reference = objectReference(bytes);
            reference.pop_back(); // its trailing space
            m_encryptText = reference;
        }
        return;
    }
}

void CTolvenAdvanceModeRecCls::noteEncryption(std::string_view text) {
    const std::string id = valueAfter(text, "/ID");
    if (!id.empty() && m_idCandidates.size() < 64 &&
        std::find(m_idCandidates.begin(), m_idCandidates.end(), id) == m_idCandidates.end())
        m_idCandidates.push_back(id);
    if (m_idText.empty())
        m_idText = id;
    if (m_encryptText.empty())
        m_encryptText = valueAfter(text, "/Encrypt");
}

void CTolvenAdvanceModeRecCls::chooseIdentifier() {
    if (m_idCandidates.size() < 2 || m_encryptText.empty())
        return;
    std::string_view dictionary = m_encryptText;
    if (dictionary.substr(0, 2) != "<<") {
        const auto span = m_spansByNumber.find(text::readNumber(dictionary.substr(0, 12)));
        if (span == m_spansByNumber.end())
            return;
        dictionary =
            text::upToZero(std::string_view(m_fileData.data() + span->second.offset,
                                            std::min<std::uint32_t>(span->second.length, 4096)));
        dictionary = dictionary.substr(0, dictionary.find("endobj"));
    }
    const auto opens =
        std::find_if(m_idCandidates.begin(), m_idCandidates.end(), [&](const std::string &id) {
            return StandardSecurity::userPasswordOpens(dictionary, id, "") ||
                   StandardSecurity::ownerPasswordOpens(dictionary, id, "");
        });
    if (opens == m_idCandidates.end())
        return;
    m_idText = *opens;
    // The rebuilds copy the source's trailers and cross-reference streams, and a reader takes the
    // first identifier it meets in them: the others carry the chosen one instead, or lose theirs
    // when it does not fit, and the rebuilds then end in a trailer of their own that carries it.
    for (const auto &[key, span] : m_spansInOrder) {
        std::string_view head = text::upToZero(std::string_view(
            m_fileData.data() + span.offset, std::min<std::uint32_t>(span.length, 4096)));
        head = head.substr(0, head.find("stream"));
        if (span.number != kTrailerNumber && head.find("/XRef") == std::string_view::npos)
            continue;
        const std::string value = valueAfter(head, "/ID");
        if (value.empty() || value == m_idText)
            continue;
        const std::size_t at = keyAt(head, "/ID");
        const std::size_t stretch = head.find(value, at) + value.size() - at;
        const std::string entry = "/ID" + m_idText;
        // A flipped digit leaves the stretch as long as the identifier, which then takes its
        // place; a shorter one only loses it.
        overwrite(span.offset + at, stretch, entry.size() <= stretch ? entry : "");
        m_ownTrailer = m_ownTrailer || entry.size() > stretch;
    }
}

// ---------------------------------------------------------------------------------------------
// Rebuild from page objects

bool CTolvenAdvanceModeRecCls::rebuild_from_page_objects(const std::filesystem::path &rebuiltPath) {
    bool written = false;
    try {
        written = rebuildFromPageObjects(rebuiltPath);
    } catch (...) {
        written = false;
    }
    // The caller deletes the file after its pass; it must not be held open by a failed run.
    if (!written)
        m_outputFile.close();
    return written;
}

bool CTolvenAdvanceModeRecCls::rebuildFromPageObjects(const std::filesystem::path &rebuiltPath) {
    if (!running())
        return false;
    ++m_highestNumber;
    if (!m_outputFile.createForWriting(rebuiltPath))
        return false;

    // Pass 1: the page tree nodes are left out; the lowest-numbered one becomes the root.
    bool foundNode = false;
    for (const auto &[key, span] : m_spansInOrder) {
        if (!running())
            break;
        if (!isPageTreeNode(spanText(span)))
            continue;
        foundNode = true;
        m_droppedKeys.push_back(key);
        if (static_cast<std::uint32_t>(span.number) < m_pagesRootNumber) {
            m_pagesRootNumber = static_cast<std::uint32_t>(span.number);
            m_pagesRootNumberText = numberText(m_pagesRootNumber);
            m_parentReplacement =
                "/Parent " + m_pagesRootNumberText + " 0 R" + std::string(kPadSpaces);
        }
    }
    if (!running())
        return false;

    // Pass 2: without any node, the root takes the lowest number a page names as its parent.
    if (!foundNode) {
        for (const auto &[key, span] : m_spansInOrder) {
            if (!running())
                break;
            const std::string_view page = spanText(span);
            if (!isPageForParentSearch(page))
                continue;
            const std::size_t parent = text::find(page, "/Parent");
            if (parent == text::npos)
                continue;
            const std::int32_t named = text::readNumber(text::window(page, parent + 7, 10));
            if (static_cast<std::uint32_t>(named) < m_pagesRootNumber)
                m_pagesRootNumber = static_cast<std::uint32_t>(named);
            m_pagesRootNumberText = numberText(m_pagesRootNumber);
            m_parentReplacement =
                "/Parent " + m_pagesRootNumberText + " 0 R" + std::string(kPadSpaces);
        }
        if (m_rootPending)
            m_rootNumberText = numberText(m_highestNumber);
    }

    // Pass 3: the catalog's Pages entry and the first trailer's Root entry are pointed at the
    // new objects, in place and without changing any span's length.
    for (const auto &[key, span] : m_spansInOrder) {
        if (!running())
            break;
        const std::string_view spanBytes = spanText(span);
        if (isCatalog(spanBytes) && m_catalogPending) {
            m_catalogNumber = headerNumber(spanBytes);
            m_rootNumberText = text::decimalText(m_catalogNumber);
            const std::size_t pages = text::find(spanBytes, "Pages");
            if (pages != text::npos) {
                const std::size_t r = text::window(spanBytes, pages + 1, 20).find('R');
                if (r != text::npos) {
                    overwrite(span.offset + pages, r + 2,
                              "Pages " + numberText(m_pagesRootNumber) + " 0 R" +
                                  std::string(kPadSpaces));
                    m_catalogPending = false;
                }
            }
        }
        // The catalog rewrite above may have changed the text; read it again.
        const std::string_view current = spanText(span);
        if (!m_rootPending && text::contains(current, "trailer")) {
            const std::size_t root = text::find(current, "Root");
            if (root != text::npos) {
                const std::size_t r = text::find(text::window(current, root + 1, 20), " R");
                if (r != text::npos)
                    overwrite(span.offset + root, r + 3,
                              "Root " + m_rootNumberText + " 0 R" + std::string(kPadSpaces));
            }
        }
    }

    // Pass 4: every page becomes a kid of the root and names it as its parent.
    std::uint32_t pageCount = 0;
    std::string kids;
    for (const auto &[key, span] : m_spansInOrder) {
        if (!running())
            break;
        const std::string_view page = spanText(span);
        if (!isPageForKids(page))
            continue;
        ++pageCount;
        kids += objectReference(page);
        if (m_pagesRootNumberText.empty())
            continue;
        const std::size_t parent = text::find(page, "/Parent");
        if (parent == text::npos)
            continue;
        const std::size_t slash = text::window(page, parent + 1, 20).find('/');
        if (slash != text::npos)
            overwrite(span.offset + parent, slash + 1, m_parentReplacement);
    }

    if (!running())
        return false;
    const std::string catalogNumber =
        m_rootNumberText.empty() ? numberText(m_highestNumber) : m_rootNumberText;
    // A write error in the front matter shows again in the span writes or the close.
    writeFrontMatter(catalogNumber, m_pagesRootNumberText, std::to_string(pageCount), kids);

    eraseDroppedSpans();
    if (!running())
        return false;
    if (!writeKeptSpans())
        return false;
    if (m_rootPending || m_ownTrailer) {
        const std::string trailer = trailerText(catalogNumber);
        if (!m_outputFile.writeAll(trailer.data(), trailer.size()))
            return false;
    }
    return m_outputFile.close();
}

// ---------------------------------------------------------------------------------------------
// Rebuild without page objects

std::int32_t
CTolvenAdvanceModeRecCls::rebuild_without_page_objects(const std::filesystem::path &rebuiltPath) {
    std::int32_t written = 0;
    try {
        written = rebuildWithoutPageObjects(rebuiltPath);
    } catch (...) {
        written = 0;
    }
    if (written == 0)
        m_outputFile.close();
    return written;
}

std::int32_t
CTolvenAdvanceModeRecCls::rebuildWithoutPageObjects(const std::filesystem::path &rebuiltPath) {
    if (!running())
        return 0;
    ++m_highestNumber;
    if (!m_outputFile.createForWriting(rebuiltPath))
        return 0;

    std::uint32_t count = 1;
    for (const auto &[key, span] : m_spansInOrder) {
        if (!running())
            break;
        const std::string_view spanBytes = spanText(span);
        if (isPageOrNodeWithoutPages(spanBytes))
            m_droppedKeys.push_back(key);
        if (isCountedWithoutPages(spanBytes))
            ++count;
        if (isCatalogWithoutPages(spanBytes)) {
            m_droppedKeys.push_back(key);
            m_catalogNumber = headerNumber(spanBytes);
        }
    }
    if (!running())
        return 0;

    ++m_highestNumber;
    const std::string pagesRootNumber = numberText(m_highestNumber);
    std::string catalogNumber;
    if (m_catalogNumber > 0) {
        catalogNumber = text::decimalText(m_catalogNumber);
    } else if (!m_rootNumberText.empty()) {
        catalogNumber = m_rootNumberText;
    } else {
        ++m_highestNumber;
        catalogNumber = numberText(m_highestNumber);
    }

    eraseDroppedSpans();
    if (!running())
        return 0;
    if (!writeFrontMatter(catalogNumber, pagesRootNumber, std::to_string(count), "1 0 R"))
        return 0;
    if (!writeKeptSpans())
        return 0;
    if (!running())
        return 0;
    if (m_rootPending || m_ownTrailer) {
        const std::string trailer = trailerText(catalogNumber);
        if (!m_outputFile.writeAll(trailer.data(), trailer.size()))
            return 0;
    }
    return m_outputFile.close() ? 1 : 0;
}

} // namespace tt::recovery
