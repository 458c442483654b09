// This file implements the two rebuilds of CTolvenAdvanceModeRecCls: the rebuild from page
// objects, which hangs every page found under one page tree root, and the rebuild without
// page objects, which keeps every other object under a new catalog and page tree; both write
// the spans the scan found, partly rewritten in place, behind a fresh header.

#include "recovery/TolvenAdvanceModeRecCls.h"

#include "recovery/ObjectSyntax.h"
#include "recovery/PdfTextRules.h"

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

// The number a span's own header gives: the number rule over the text before its first space.
std::int32_t headerNumber(std::string_view text) {
    const std::size_t space = text.find(' ');
    return text::readNumber(text.substr(0, space == text::npos ? text.size() : space));
}

std::string numberText(std::uint32_t value) {
    return text::decimalText(static_cast<std::int32_t>(value));
}

} // namespace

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
        kids += text::objectReference(page);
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

} // namespace tt::recovery
