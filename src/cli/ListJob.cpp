/*
 * Writes one table row or one JSON object to m_out for each image in the requested PDFs, and
 * reports problems on m_err. run() gathers the PDFs and settles the given password before
 * listFiles() walks them one at a time. For each PDF, readCatalog() fills a fresh catalogue, which
 * tableRows() or jsonLine() then formats. An unreadable PDF is skipped, while a failed write ends
 * the walk. Both travel back as flags in Listed, which run() folds into the JobOutcome.
 */
#include "cli/ListJob.h"

#include <cerrno>
#include <cmath>
#include <optional>
#include <stdio_ext.h>

#include "cli/ExtractJob.h"
#include "cli/FileMessages.h"
#include "cli/JsonLine.h"
#include "cli/PrintableText.h"
#include "cli/TerminalPasswords.h"
#include "platform/RunControl.h"
#include "platform/SystemError.h"
#include "save/SaveRun.h"

namespace tt::cli {

using extraction::ImageCatalog;

namespace {

// A family outside the table passes through unchanged, so "ICCBased" becomes "icc" while an
// unknown name keeps its full length and widens the column.
std::string colourName(const std::string &family) {
    static const std::pair<const char *, const char *> names[] = {
        {"DeviceGray", "gray"}, {"DeviceRGB", "rgb"},  {"DeviceCMYK", "cmyk"}, {"ICCBased", "icc"},
        {"Indexed", "index"},   {"Separation", "sep"}, {"DeviceN", "devn"},    {"Lab", "lab"},
        {"CalGray", "calgray"}, {"CalRGB", "calrgb"},  {"Pattern", "pattern"}};
    for (const auto &[pdf, shortName] : names)
        if (family == pdf)
            return shortName;
    return family.empty() ? "-" : family;
}

// Works on its own copy, since jsonLine() gives the filters under their full names. "FlateDecode"
// loses its last 6 of 11 characters and ends as "flate".
std::string filterName(std::string filter) {
    // The size test leaves a filter named just "Decode" standing instead of emptying it.
    if (filter.size() > 6 && filter.ends_with("Decode"))
        filter.resize(filter.size() - 6);
    // std::tolower is undefined for negative values other than EOF, hence the step through
    // unsigned char for bytes above 127.
    for (char &c : filter)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return filter;
}

// Keeps the order of the list: FlateDecode then DCTDecode gives "flate+dct".
std::string filterText(const std::vector<std::string> &filters) {
    std::string text;
    for (const std::string &f : filters)
        text += (text.empty() ? "" : "+") + filterName(f);
    return text.empty() ? "-" : text;
}

// Units change at 1024 and 1048576: 1023 gives "1023B", 1536 gives "1.5K" and 1048576 gives
// "1.0M". M is the largest unit, so 5 GiB shows as "5120.0M".
std::string sizeText(std::int64_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%lldB", static_cast<long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1fK", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1fM", bytes / (1024.0 * 1024.0));
    return text;
}

std::string ppiText(double ppi) {
    return ppi > 0 ? std::to_string(std::lround(ppi)) : "-";
}

// A stencil mask wins over a colour key when both are set, the same precedence as in jsonLine(). A
// soft mask doesn't count here, as it has its own column.
std::string maskText(const extraction::ImageFacts &facts) {
    if (facts.mask)
        return "stencil";
    if (facts.colorKeyMask)
        return "key";
    return "no";
}

} // namespace

// The streams are borrowed: they are never closed here and must outlive the job.
ListJob::ListJob(ListRequest request, std::FILE *out, std::FILE *err)
    : m_request(std::move(request)), m_out(out), m_err(err) {}

// i marks the start of a run and j its end. For {1,2,3,5}, j stops at index 2 and "1-3" is
// written, then i restarts at index 3 and adds "5". A repeated page breaks the run: {2,2,3} gives
// "2,2-3".
std::string ListJob::pageText(const std::vector<int> &pages) {
    std::string text;
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1)
            ++j;
        text += (text.empty() ? "" : ",") + std::to_string(pages[i]);
        if (j > i)
            text += "-" + std::to_string(pages[j]);
        i = j + 1;
    }
    return text.empty() ? "-" : text;
}

// Every cell is formatted before any line is built, because a column's width depends on its
// longest cell in all rows. With no entries the heading and its rule still come out.
std::vector<std::string> ListJob::tableRows(const std::vector<ImageCatalog::Entry> &entries) {
    // Columns, each with its heading; numbers are set to the right.
    std::vector<std::vector<std::string>> cells = {
        {"page", "object", "type", "width", "height", "color", "comp", "bpc", "filter", "size",
         "x-ppi", "y-ppi", "orientation", "smask", "mask"}};
    for (const ImageCatalog::Entry &e : entries) {
        const extraction::ImageFacts &f = e.facts;
        // The cells follow the order of the headings. Object number 0 marks an inline image.
        cells.push_back({pageText(e.pages), e.object ? std::to_string(e.object) : "inline", e.role,
                         std::to_string(f.width), std::to_string(f.height),
                         colourName(f.colorSpace), std::to_string(f.components),
                         std::to_string(f.bitsPerComponent), filterText(f.filters),
                         sizeText(f.storedSize), ppiText(e.xPpi), ppiText(e.yPpi),
                         e.orientation.name(), f.softMask ? "yes" : "no", maskText(f)});
    }
    // One flag for each heading, in the same order. A new column needs a heading, a cell and a
    // flag, or the indexing below runs past the end.
    const std::vector<bool> rightAligned = {false, true, false, true, true,  false, true, true,
                                            false, true, true,  true, false, false, false};
    std::vector<std::size_t> widths(cells[0].size(), 0);
    for (const auto &row : cells)
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    std::vector<std::string> rows;
    for (const auto &row : cells) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Can't wrap below zero, as widths[c] is the maximum over these same rows.
            const std::string pad(widths[c] - row[c].size(), ' ');
            if (c > 0)
                line += ' ';
            // A left-aligned last column gets no padding, so lines don't end in blanks.
            line += rightAligned[c] ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : "");
        }
        rows.push_back(line);
        // Only the heading is followed by a rule. It is as long as the heading line, so a row
        // ending in "stencil" reaches 3 characters past one ending in "mask".
        if (rows.size() == 1)
            rows.push_back(std::string(line.size(), '-'));
    }
    return rows;
}

// Unlike the table, this keeps full colour space and filter names and exact byte counts, and
// writes null where the table has "-".
std::string ListJob::jsonLine(const std::string &file, const ImageCatalog::Entry &e) {
    const extraction::ImageFacts &f = e.facts;
    // A number, or null where there is none.
    JsonLine line;
    const auto number = [&line](const char *key, bool has, std::int64_t value) {
        has ? line.add(key, value) : line.addNull(key);
    };
    // A name that is no UTF-8 also goes as its raw bytes, as in the manifest.
    line.addPath("file", file).add("pages", e.pages);
    // Exactly one of the two is a number: object 12 gives "object" 12 and "inline" null, and
    // object 0 gives the reverse.
    number("object", e.object != 0, e.object);
    number("inline", e.object == 0, e.inlineIndex);
    line.add("type", e.role).add("width", f.width).add("height", f.height);
    f.colorSpace.empty() ? line.addNull("color_space") : line.add("color_space", f.colorSpace);
    line.add("components", f.components)
        .add("bits_per_component", f.bitsPerComponent)
        .add("filters", f.filters)
        .add("stored_size", f.storedSize);
    number("x_ppi", e.xPpi > 0, std::lround(e.xPpi));
    number("y_ppi", e.yPpi > 0, std::lround(e.yPpi));
    e.orientation.kind == imaging::Orientation::Kind::Unknown
        ? line.addNull("orientation")
        : line.add("orientation", e.orientation.name());
    number("soft_mask", f.softMask != 0, f.softMask);
    f.mask           ? line.add("mask", "stencil")
    : f.colorKeyMask ? line.add("mask", "color-key")
                     : line.addNull("mask");
    // The same nonzero value chose "stencil" above, so this is a number exactly when "mask" is
    // "stencil".
    number("mask_object", f.mask != 0, f.mask);
    // The pages whose joined picture (--join-tiles) this image is a piece of.
    line.add("tiles", e.tiles);
    return line.object();
}

// Input problems are reported but don't stop the run; the PDFs that were found are still listed.
JobOutcome ListJob::run(const platform::RunControl &control) {
    const ExtractJob::Inputs inputs = ExtractJob::collectPdfs(m_request.inputs, control);
    for (const std::string &problem : inputs.problems)
        std::fprintf(m_err, "pdf-image-extractor: %s\n", printable(problem).c_str());
    JobOutcome outcome;
    outcome.inputProblems = !inputs.problems.empty();
    outcome.noFiles = inputs.pdfs.empty();
    platform::Result<std::optional<platform::Password>> given =
        m_request.passwords.given(control, m_err);
    // Checked before any listing, so a refused run leaves nothing on m_out.
    if (!given) {
        std::fprintf(m_err, "pdf-image-extractor: %s\n", given.error().message.c_str());
        return JobOutcome::refusal();
    }
    TerminalPasswords passwords(std::move(given.value()), TerminalPasswords::mayAsk(false, m_err));
    const Listed listed = listFiles(inputs.pdfs, passwords.provider(), control);
    // A reader that went away isn't counted as failed work; it has its own flag.
    outcome.workFailed = !listed.allRead || listed.writeFailed;
    outcome.outputClosed = listed.outputClosed;
    outcome.stopped = control.stop_requested();
    return outcome;
}

bool ListJob::readCatalog(ImageCatalog &catalog, const std::filesystem::path &pdf,
                          const platform::PasswordProvider &passwords,
                          const platform::RunControl &control) const {
    const auto keepRunning = [&] { return !control.stop_requested(); };
    // Tried without a password first, as extract does: most files need none, and a question
    // is only put for a file that does.
    bool read = catalog.read(pdf, {}, keepRunning, &control);
    // retry is false for the first question about this file and true after a password that didn't
    // open it. The loop ends on a successful read, a failure that isn't about the password, no
    // password given, or a stop request.
    for (bool retry = false; !read && catalog.passwordNeeded() && keepRunning(); retry = true) {
        const std::optional<platform::Password> password = passwords(pdf, retry);
        if (!password)
            break;
        read = catalog.read(pdf, password->text(), keepRunning, &control);
    }
    if (read)
        return true;
    // In the words extract uses for the same file.
    std::string why;
    // The file's own readability comes first, so that a system error such as missing permission
    // isn't reported as a damaged PDF.
    if (platform::Result<void> readable = save::SaveRun::checkReadable(pdf); !readable)
        why = readable.error().message;
    else if (catalog.passwordNeeded())
        why = save::SaveRun::kNeedsPasswordText;
    else
        why = "Cannot be read as a PDF (damaged or not a PDF).";
    std::fprintf(m_err, "pdf-image-extractor: %s: %s\n", printable(pdf.string()).c_str(),
                 printable(why).c_str());
    return false;
}

ListJob::Listed ListJob::listFiles(const std::vector<std::filesystem::path> &pdfs,
                                   const platform::PasswordProvider &passwords,
                                   const platform::RunControl &control) {
    Listed listed;
    // Counts the PDFs found, not those that turn out readable. JSON needs no headings, as each
    // object names its file.
    const bool headings = pdfs.size() > 1 && !m_request.json;
    bool first = true;
    // The first write that fails ends the list: a reader that went away (list | head) wants
    // no more, and a full disk takes no more.
    int writeError = 0;
    // The first error sticks: later calls write nothing and return false. EIO stands in when errno
    // is 0, so that a failure can't look like success.
    const auto put = [&](const std::string &line) {
        if (writeError == 0 && (std::fputs(line.c_str(), m_out) < 0 || std::fputc('\n', m_out) < 0))
            writeError = errno ? errno : EIO;
        return writeError == 0;
    };
    for (const std::filesystem::path &pdf : pdfs) {
        if (control.stop_requested() || writeError != 0)
            break;
        ImageCatalog catalog;
        // What the library says about a damaged file is no part of the list.
        FileMessages::Collector quiet;
        // Lasts to the end of this round, and is destroyed before the collector it refers to
        // because it is declared after it.
        const platform::MessageLog::Scope scope(quiet);
        if (!readCatalog(catalog, pdf, passwords, control)) {
            listed.allRead = false;
            continue;
        }
        const std::string name = pdf.string();
        // In the words extract uses for such pages; the list of what was found still goes out.
        if (const int cut = catalog.pagesReadInPart(); cut > 0)
            std::fprintf(m_err, "pdf-image-extractor: %s: %d page%s could not be read in full\n",
                         printable(name).c_str(), cut, cut == 1 ? "" : "s");
        if (m_request.json) {
            for (const ImageCatalog::Entry &entry : catalog.entries())
                if (!put(jsonLine(name, entry)))
                    break;
        } else {
            // The blank line separates files. first is cleared only once a file was read, so an
            // unreadable first file leaves no blank line at the top.
            if (headings)
                put(std::string(first ? "" : "\n") + printable(name) + ":");
            first = false;
            for (const std::string &row : tableRows(catalog.entries()))
                if (!put(row))
                    break;
        }
        // Each file's rows go out whole, so that a reader sees them while the next is read.
        if (writeError == 0 && std::fflush(m_out) != 0)
            writeError = errno ? errno : EIO;
    }
    if (writeError == 0 && std::fflush(m_out) != 0)
        writeError = errno ? errno : EIO;
    // A write gives EPIPE only where SIGPIPE doesn't end the process first. It is passed on
    // without a message.
    if (writeError == EPIPE) {
        listed.outputClosed = true;
    } else if (writeError != 0) {
        listed.writeFailed = true;
        std::fprintf(m_err, "pdf-image-extractor: the list cannot be written: %s\n",
                     platform::systemErrorText(writeError).c_str());
    }
    // What is still buffered can't go anywhere; dropped here, not at exit.
    if (writeError != 0)
        __fpurge(m_out);
    return listed;
}

} // namespace tt::cli
