#include "cli/Manifest.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <unordered_map>

#include "cli/JsonLine.h"
#include "platform/FileReplacement.h"
#include "platform/FolderDescriptor.h"
#include "platform/MatchingFileRemoval.h"
#include "platform/SystemError.h"

namespace fs = std::filesystem;

namespace tt::cli {

namespace {

// A longer line is no record of ours, and is skipped unread rather than held whole.
constexpr std::size_t kMaxLineBytes = JsonLine::kMaxLineBytes;

// The lines of the manifest that parse, each with its members. Only a regular file is read:
// it ends, and opening it never blocks.
template <typename Visit> platform::Result<void> eachRecord(const fs::path &file, Visit visit) {
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        return platform::Error{"cannot read the manifest \"" + file.string() +
                                   "\": " + platform::systemErrorText(errno),
                               errno};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode))
            return platform::Error{"cannot read the manifest \"" + file.string() +
                                       "\": " + platform::systemErrorText(EISDIR),
                                   EISDIR};
        return platform::Error{"the manifest \"" + file.string() + "\" is not a regular file", 0};
    }
    std::string line;
    bool tooLong = false;
    const auto finish = [&] {
        if (!tooLong)
            if (auto members = JsonLine::parse(line))
                visit(line, *members);
        line.clear();
        tooLong = false;
    };
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return platform::Error{"cannot read the manifest \"" + file.string() +
                                       "\": " + platform::systemErrorText(error),
                                   error};
        }
        if (n == 0)
            break;
        std::string_view got(chunk.data(), static_cast<std::size_t>(n));
        while (!got.empty()) {
            const std::size_t end = got.find('\n');
            const std::string_view piece = got.substr(0, end);
            if (!tooLong && line.size() + piece.size() <= kMaxLineBytes)
                line.append(piece);
            else
                tooLong = true, line.clear();
            if (end == std::string_view::npos)
                break;
            finish();
            got.remove_prefix(end + 1);
        }
    }
    ::close(fd);
    finish();
    return {};
}

std::string member(const std::map<std::string, std::string> &r, const std::string &key) {
    const auto found = r.find(key);
    return found == r.end() ? std::string() : found->second;
}

std::string quoted(const std::string &path) {
    return "\"" + path + "\"";
}

// A SHA-256 as its bytes; all zero for text that is none, which no file's content gives.
using Digest = std::array<std::uint8_t, 32>;

Digest digestOf(const std::string &hex) {
    Digest digest{};
    const auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (hex.size() != 64)
        return Digest{};
    for (std::size_t i = 0; i < 32; ++i) {
        const int high = value(hex[2 * i]), low = value(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return Digest{};
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return digest;
}

std::string hexOf(const Digest &digest) {
    if (digest == Digest{})
        return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// Absolute, with no empty, "." or ".." name and no slash at the end: lexically normal already.
bool isNormalAbsolute(std::string_view text) {
    if (text.size() < 2 || text.front() != '/' || text.back() == '/')
        return false;
    std::size_t start = 1;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view name = text.substr(start, end - start);
        if (name.empty() || name == "." || name == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

std::string Manifest::pathKey(const fs::path &path) {
    // Most names are written by this program and are already in that form: they are taken as
    // they are, which saves the library's work on every line of a large manifest.
    const std::string &text = path.native();
    if (isNormalAbsolute(text))
        return text;
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal().string();
}

platform::Result<Manifest::Earlier> Manifest::read(const fs::path &file) {
    Earlier earlier;
    // A batch's manifest holds a line for each of millions of pictures: each source is kept
    // once, by number, and each digest as its 32 bytes.
    std::unordered_map<std::string, int> sourceNumbers;
    std::vector<std::string> sources;
    const auto numberOf = [&](const std::string &raw) {
        const auto [at, added] = sourceNumbers.try_emplace(raw, static_cast<int>(sources.size()));
        if (added)
            sources.push_back(pathKey(raw));
        return at->second;
    };
    struct Holder {
        int source;
        Digest digest;
    };
    // The sources whose records hold each name, with the digest they give for it.
    std::unordered_map<std::string, std::vector<Holder>> held;
    const platform::Result<void> read =
        eachRecord(file, [&](const std::string &, const std::map<std::string, std::string> &r) {
            ++earlier.records;
            const std::string record = member(r, "record");
            const std::optional<std::string> source = JsonLine::path(r, "source");
            if (record.empty() || !source)
                return;
            const int number = numberOf(*source);
            if (record == "complete") {
                earlier.completeSources.insert(sources[static_cast<std::size_t>(number)]);
                return;
            }
            if (record != "claim" && record != "taken" && record != "picture" &&
                record != "globals")
                return;
            const std::optional<std::string> output = JsonLine::path(r, "output");
            if (!output || output->empty())
                return;
            // A relative output is kept as written: removeUnfinished finds it in no folder.
            std::string outputKey = fs::path(*output).is_absolute() ? pathKey(*output) : *output;
            std::vector<Holder> &holders = held[std::move(outputKey)];
            const auto own = std::find_if(holders.begin(), holders.end(),
                                          [&](const Holder &h) { return h.source == number; });
            if (record == "taken") {
                if (own != holders.end())
                    holders.erase(own);
            } else if (own != holders.end()) {
                own->digest = digestOf(member(r, "sha256"));
            } else {
                holders.push_back({number, digestOf(member(r, "sha256"))});
            }
        });
    if (!read)
        return read.error();
    for (const auto &[output, holders] : held)
        for (const Holder &holder : holders) {
            const std::string &source = sources[static_cast<std::size_t>(holder.source)];
            if (!earlier.completeSources.contains(source))
                earlier.unfinishedOutputs.push_back(
                    {source, output, hexOf(holder.digest), holders.size() > 1});
        }
    // In the order of their names, whatever the hash table's order.
    std::sort(earlier.unfinishedOutputs.begin(), earlier.unfinishedOutputs.end(),
              [](const Earlier::Output &a, const Earlier::Output &b) {
                  return std::tie(a.output.native(), a.source) <
                         std::tie(b.output.native(), b.source);
              });
    return earlier;
}

Manifest::Removal Manifest::removeUnfinished(const Earlier &earlier,
                                             const std::set<std::string> &sources,
                                             const fs::path &outputFolder) {
    Removal removal;
    const std::string common = outputFolder.empty() ? std::string() : pathKey(outputFolder);
    // Each folder is opened once; one that cannot be opened is remembered as such.
    std::map<std::string, std::optional<platform::FolderDescriptor>> folders;
    for (const Earlier::Output &entry : earlier.unfinishedOutputs) {
        if (!sources.contains(entry.source)) {
            removal.notGiven.insert(entry.source);
            continue;
        }
        const std::string output = entry.output.string();
        const auto leave = [&](const std::string &why) {
            removal.leftAlone.push_back("The manifest names " + quoted(output) + " for " +
                                        quoted(entry.source) + ", " + why + ": left alone.");
        };
        if (entry.shared) {
            leave("and another file's record names it too");
            continue;
        }
        const fs::path folder =
            common.empty() ? fs::path(entry.source).parent_path() : fs::path(common);
        if (!entry.output.is_absolute()) {
            leave("which is no absolute path");
            continue;
        }
        const fs::path relative = entry.output.lexically_relative(folder);
        if (relative.empty() || *relative.begin() == ".." || relative == ".") {
            leave("which is not in the output folder " + quoted(folder.string()));
            continue;
        }
        auto opened = folders.find(folder.string());
        if (opened == folders.end()) {
            platform::Result<platform::FolderDescriptor> descriptor =
                platform::FolderDescriptor::open(folder);
            opened = folders
                         .emplace(folder.string(),
                                  descriptor ? std::optional(std::move(descriptor.value()))
                                             : std::nullopt)
                         .first;
        }
        if (!opened->second)
            continue; // no folder, nothing of ours in it
        const auto removed =
            platform::MatchingFileRemoval::remove(*opened->second, relative, entry.sha256);
        if (!removed)
            leave("but " + removed.error().message);
        else if (removed.value() == platform::MatchingFileRemoval::Outcome::Removed)
            ++removal.removed;
    }
    for (const std::string &source : removal.notGiven)
        removal.leftAlone.push_back("The manifest names pictures of " + quoted(source) +
                                    ", which is not among the files of this run: left alone.");
    return removal;
}

platform::Result<void> Manifest::keepOnly(const fs::path &file, const std::set<std::string> &kept) {
    std::error_code ec;
    if (!fs::exists(file, ec))
        return {};
    // Appending follows a link, as a shell's >> does; the rewrite goes where the appends go.
    fs::path target = fs::canonical(file, ec);
    if (ec)
        target = file;
    platform::Result<platform::FileReplacement> replacement =
        platform::FileReplacement::begin(target);
    if (!replacement)
        return platform::Error{"cannot rewrite the manifest: " + replacement.error().message,
                               replacement.error().code};
    std::string lastSource;
    bool keepLast = false;
    const platform::Result<void> read = eachRecord(
        target, [&](const std::string &line, const std::map<std::string, std::string> &r) {
            const std::optional<std::string> source = JsonLine::path(r, "source");
            if (!source)
                return;
            // Records come in runs of one source: it is looked up once a run.
            if (*source != lastSource) {
                lastSource = *source;
                keepLast = kept.contains(pathKey(*source));
            }
            if (keepLast) {
                replacement.value().write(line);
                replacement.value().write("\n");
            }
        });
    if (!read)
        return read.error();
    if (platform::Result<void> committed = replacement.value().commit(); !committed)
        return platform::Error{"cannot rewrite the manifest: " + committed.error().message,
                               committed.error().code};
    return {};
}

namespace {

// The manifests open in this process, for holdAll().
std::mutex g_openMutex;
std::set<Manifest *> g_open;

// Takes mutex within about a fifth of a second; false when its holder keeps it.
bool lockSoon(std::mutex &mutex) {
    for (int tries = 0; tries < 200; ++tries) {
        if (mutex.try_lock())
            return true;
        ::usleep(1000);
    }
    return false;
}

} // namespace

platform::Result<void> Manifest::open(const fs::path &file) {
    m_file = file;
    // O_NONBLOCK: a named pipe without a reader is refused at once instead of holding the
    // run; writes then block as usual.
    m_fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0666);
    const int flags = m_fd < 0 ? -1 : ::fcntl(m_fd, F_GETFL);
    if (m_fd < 0 || flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return platform::Error{"cannot open the manifest \"" + file.string() +
                                   "\": " + platform::systemErrorText(error),
                               error};
    }
    std::lock_guard lock(g_openMutex);
    g_open.insert(this);
    return {};
}

Manifest::~Manifest() {
    {
        std::lock_guard lock(g_openMutex);
        g_open.erase(this);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

void Manifest::holdAll() {
    if (!lockSoon(g_openMutex))
        return;
    for (Manifest *manifest : g_open) {
        // Held for good: the process ends with no line half-appended.
        if (lockSoon(manifest->m_mutex) && manifest->m_fd >= 0)
            ::fdatasync(manifest->m_fd);
    }
}

platform::Result<void> Manifest::append(const std::string &line) {
    std::lock_guard lock(m_mutex);
    if (m_failed)
        return *m_failed;
    if (m_fd < 0)
        return platform::Error{"the manifest \"" + m_file.string() + "\" is not open", EBADF};
    // One write a record: a line is never mixed with another, and a kill leaves at worst the
    // last one cut.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            m_failed = platform::Error{"cannot write the manifest \"" + m_file.string() +
                                           "\": " + platform::systemErrorText(error),
                                       error};
            return *m_failed;
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

platform::Result<void> Manifest::close() {
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_failed)
        return *m_failed;
    return {};
}

} // namespace tt::cli
