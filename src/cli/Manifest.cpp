#include "cli/Manifest.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/JsonLine.h"
#include "platform/FileReplacement.h"
#include "platform/FolderDescriptor.h"
#include "platform/MatchingFileRemoval.h"
#include "platform/SystemError.h"

namespace fs = std::filesystem;

namespace tt::cli {

namespace {

// Longer than any record this program writes (two paths of PATH_MAX bytes, in base64 too):
// a longer line is no record of ours, and is skipped unread rather than held whole.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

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

} // namespace

std::string Manifest::pathKey(const fs::path &path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal().string();
}

platform::Result<Manifest::Earlier> Manifest::read(const fs::path &file) {
    Earlier earlier;
    // The digest each source's records give for each name they hold.
    std::map<std::pair<std::string, std::string>, std::string> held;
    const platform::Result<void> read =
        eachRecord(file, [&](const std::string &, const std::map<std::string, std::string> &r) {
            ++earlier.records;
            const std::string record = member(r, "record");
            const std::optional<std::string> source = JsonLine::path(r, "source");
            if (record.empty() || !source)
                return;
            const std::string key = pathKey(*source);
            if (record == "complete") {
                earlier.completeSources.insert(key);
                return;
            }
            if (record != "claim" && record != "taken" && record != "picture" &&
                record != "globals")
                return;
            const std::optional<std::string> output = JsonLine::path(r, "output");
            if (!output || output->empty())
                return;
            // A relative output is kept as written: removeUnfinished finds it in no folder.
            const fs::path named(*output);
            const std::string outputKey =
                named.is_absolute() ? named.lexically_normal().string() : *output;
            if (record == "taken")
                held.erase({key, outputKey});
            else
                held[{key, outputKey}] = member(r, "sha256");
        });
    if (!read)
        return read.error();
    for (const auto &[names, sha256] : held) {
        earlier.owners[names.second].insert(names.first);
        if (!earlier.completeSources.contains(names.first))
            earlier.unfinishedOutputs.push_back({names.first, names.second, sha256});
    }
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
        if (const auto owners = earlier.owners.find(output);
            owners != earlier.owners.end() && owners->second.size() > 1) {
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
    std::string content;
    const platform::Result<void> read = eachRecord(
        target, [&](const std::string &line, const std::map<std::string, std::string> &r) {
            const std::optional<std::string> source = JsonLine::path(r, "source");
            if (source && kept.contains(pathKey(*source)))
                content += line + "\n";
        });
    if (platform::Result<void> replaced = platform::FileReplacement::replace(target, content);
        !replaced)
        return platform::Error{"cannot rewrite the manifest: " + replaced.error().message,
                               replaced.error().code};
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

bool Manifest::append(const std::string &line) {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0 || !m_error.empty())
        return false;
    // One write a record: a line is never mixed with another, and a kill leaves at worst the
    // last one cut.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = "cannot write the manifest \"" + m_file.string() +
                      "\": " + platform::systemErrorText(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace tt::cli
