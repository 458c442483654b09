// This file implements the parts of CTolvenAdvanceModeRecCls that find what an encrypted
// file's keys derive from: the /Encrypt value and /ID array of its trailers and
// cross-reference streams, a standard security dictionary whose reference was cut away, and
// of several identifiers the one that opens the file. A small reader of dictionary text
// serves them; the bytes around it may be damaged anywhere.

#include "recovery/TolvenAdvanceModeRecCls.h"

#include <algorithm>
#include <cctype>

#include "recovery/PdfTextRules.h"
#include "recovery/StandardSecurity.h"

namespace tt::recovery {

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
            std::string reference = text::objectReference(bytes);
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

} // namespace tt::recovery
