#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/BinaryFile.h"
#include "recovery/DataBlock.h"
#include "recovery/ScanRecords.h"

namespace tt::platform {
class RunControl;
}

namespace tt::recovery {

class ScanProgressSink;

// Recovery of a PDF file too damaged for the extraction engine. The raw scan reads the file
// as bytes and pairs object headers with "endobj" and "trailer" with "%%EOF" into spans; the
// two rebuilds copy those spans, partly rewritten, into a new PDF behind a fresh catalog and
// page tree, which the engine then opens with its own cross-reference repair.
//
// One object serves one file: scan_raw_file, then rebuild_from_page_objects, then
// rebuild_without_page_objects, in that order (the second rebuild starts from what the first
// left behind). Every operation polls the run's control and returns a failure result once a
// stop is requested. No operation throws.
//
// The class is written in three files by concern: RawScan.cpp (the object's lifetime and the
// scan), SecurityDiscovery.cpp (an encrypted file's security handler and identifier) and
// RebuildWriters.cpp (the two rebuilds).
class CTolvenAdvanceModeRecCls {
public:
    // Number given to the page tree root until a rebuild finds a better one.
    static constexpr std::uint32_t kNoPagesRoot = 99999999;
    // Largest file the scan takes: spans and markers hold 32-bit offsets.
    static constexpr std::uint64_t kMaxFileLength = 0xFFFFFFFFu;

    // The run's control and the scan's progress sink are the caller's and outlive the
    // object. Without a control the operations run to their end; without a sink the scan
    // reports nothing.
    explicit CTolvenAdvanceModeRecCls(const platform::RunControl *runControl = nullptr,
                                      ScanProgressSink *progressWindow = nullptr);
    ~CTolvenAdvanceModeRecCls();
    CTolvenAdvanceModeRecCls(const CTolvenAdvanceModeRecCls &) = delete;
    CTolvenAdvanceModeRecCls &operator=(const CTolvenAdvanceModeRecCls &) = delete;

    // Reads the whole file and finds its object and trailer spans. 1 when at least one
    // marker was found, 0 otherwise (flag clear, file unreadable, empty, too large, or no
    // marker).
    std::int32_t scan_raw_file(const std::filesystem::path &pdfPath);
    // Writes a PDF whose single page tree root holds every page object found. True when it
    // was written and closed.
    bool rebuild_from_page_objects(const std::filesystem::path &rebuiltPath);
    // Writes a PDF of every object except pages, page tree nodes and the catalog, under a new
    // catalog and page tree. 1 when it was written and closed, 0 otherwise.
    std::int32_t rebuild_without_page_objects(const std::filesystem::path &rebuiltPath);

    // Numbers of the scanned objects that are images with their stream data through
    // "endstream": what a pass over a rebuilt file can give at best.
    std::set<std::int32_t> imageObjectNumbers() const;

    // Read access to the state the operations leave behind, for the tests and fuzzers that
    // check it against the file's bytes.
    const std::vector<RawMarker> &markers() const { return m_markers; }
    const std::map<std::int32_t, ObjectSpan> &spansByNumber() const { return m_spansByNumber; }
    const std::map<std::uint32_t, ObjectSpan> &spansInOrder() const { return m_spansInOrder; }
    const std::vector<std::uint32_t> &droppedKeys() const { return m_droppedKeys; }
    std::uint32_t highestNumber() const { return m_highestNumber; }
    bool rootPending() const { return m_rootPending; }
    bool catalogPending() const { return m_catalogPending; }
    std::int32_t catalogNumber() const { return m_catalogNumber; }
    const std::string &rootNumberText() const { return m_rootNumberText; }
    std::uint32_t pagesRootNumber() const { return m_pagesRootNumber; }
    const std::string &encryptText() const { return m_encryptText; }
    const std::string &idText() const { return m_idText; }
    const std::vector<std::string> &idCandidates() const { return m_idCandidates; }
    std::uint64_t scanPosition() const { return m_scanPosition; }
    // Objects taken out of the object streams of the file's bytes and kept as spans of their
    // own: every number the bytes hold only inside a stream.
    const std::set<std::int32_t> &harvestedNumbers() const { return m_harvestedNumbers; }
    // The file as read, then the objects harvested from its object streams, with the
    // rebuilds' rewrites.
    std::string_view fileData() const {
        return {m_fileData.data(), std::size_t{m_fileLength} + m_harvestLength};
    }

private:
    // The lifetime, the scan and the byte access the other parts share (RawScan.cpp).
    std::int32_t scanRawFile(const std::filesystem::path &pdfPath);
    void pairMarkers();
    void acceptPair(std::uint32_t key, const RawMarker &first, const RawMarker &second);
    // How many of the count bytes from lineStart lie past the end of that line (its CR, LF or
    // CR LF included in the line); 0 when the line does not end within them.
    std::int64_t bytesPastLineEnd(std::uint64_t lineStart, std::uint64_t count) const;
    void harvestObjectStreams();
    bool running() const;
    const std::atomic<std::int32_t> &runningWord() const;
    // The span's bytes as they now stand, up to the first zero byte.
    std::string_view spanText(const ObjectSpan &span) const;
    // Overwrites stretch bytes at offset with the replacement, cut to the stretch; a stretch
    // longer than the replacement is filled up with spaces.
    void overwrite(std::uint64_t offset, std::size_t stretch, std::string_view replacement);

    // What an encrypted file's keys derive from (SecurityDiscovery.cpp).
    // Keeps the first /Encrypt value and /ID array of a trailer or cross-reference stream.
    void noteEncryption(std::string_view text);
    void findSecurityHandler();
    // Of several identifiers found, the one under which the empty password opens the file.
    void chooseIdentifier();

    // The two rebuilds (RebuildWriters.cpp).
    bool rebuildFromPageObjects(const std::filesystem::path &rebuiltPath);
    std::int32_t rebuildWithoutPageObjects(const std::filesystem::path &rebuiltPath);
    // Header, catalog and page tree root; the write results are left to the caller.
    bool writeFrontMatter(const std::string &catalogNumber, const std::string &pagesRootNumber,
                          const std::string &count, const std::string &kids);
    bool writeKeptSpans();
    void eraseDroppedSpans();
    std::string trailerText(const std::string &catalogNumber) const;

    const platform::RunControl *const m_runControl;
    ScanProgressSink *const m_progressWindow;

    std::vector<RawMarker> m_markers;
    std::map<std::int32_t, ObjectSpan> m_spansByNumber;
    std::map<std::uint32_t, ObjectSpan> m_spansInOrder;
    std::vector<std::uint32_t> m_droppedKeys;
    std::uint32_t m_highestNumber = 0;
    bool m_rootPending = true;
    bool m_catalogPending = true;
    std::int32_t m_catalogNumber = 0;
    std::string m_rootNumberText;
    std::uint32_t m_pagesRootNumber = kNoPagesRoot;
    std::string m_pagesRootNumberText;
    std::string m_parentReplacement;
    // Of the source's trailer: the encryption dictionary (a reference or a direct dictionary)
    // and the file identifier the keys derive from; empty when none was found.
    std::string m_encryptText;
    std::string m_idText;
    // Every distinct /ID array of the bytes, in the order found.
    std::vector<std::string> m_idCandidates;
    // The rebuilds write a trailer of their own also when the source's give the catalog.
    bool m_ownTrailer = false;
    std::uint64_t m_scanPosition = 0;
    // The whole file, followed by zeroed padding that the block-wise line loop may load.
    DataBlock m_fileData;
    std::uint32_t m_fileLength = 0;
    // Bytes of harvested objects after the file's own in m_fileData.
    std::uint32_t m_harvestLength = 0;
    std::set<std::int32_t> m_harvestedNumbers;
    BinaryFile m_sourceFile;
    BinaryFile m_outputFile;
};

} // namespace tt::recovery
