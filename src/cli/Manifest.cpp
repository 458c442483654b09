#include "cli/Manifest.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/JsonLine.h"
#include "platform/Sha256.h"
#include "platform/SystemError.h"

namespace fs = std::filesystem;

namespace tt::cli {

namespace {

// The lines of the manifest that parse, each with its members.
template <typename Visit> void eachRecord(const fs::path &file, Visit visit) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (auto members = JsonLine::parse(line))
            visit(line, *members);
    }
}

bool holds(const fs::path &file, const std::string &sha256) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    platform::Sha256 hash;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        hash.update(buffer, static_cast<std::size_t>(in.gcount()));
    return hash.finishHex() == sha256;
}

} // namespace

Manifest::Earlier Manifest::read(const fs::path &file) {
    Earlier earlier;
    std::map<std::string, std::vector<std::pair<fs::path, std::string>>> outputs;
    eachRecord(file, [&](const std::string &, const std::map<std::string, std::string> &r) {
        ++earlier.records;
        const auto record = r.find("record"), source = r.find("source");
        if (record == r.end() || source == r.end())
            return;
        if (record->second == "complete") {
            earlier.completeSources.insert(source->second);
        } else if (record->second == "claim" || record->second == "picture") {
            const auto output = r.find("output"), sha = r.find("sha256");
            if (output != r.end() && sha != r.end())
                outputs[source->second].emplace_back(output->second, sha->second);
        }
    });
    for (auto &[source, list] : outputs)
        if (!earlier.completeSources.contains(source))
            for (auto &entry : list)
                earlier.unfinishedOutputs.push_back(std::move(entry));
    return earlier;
}

int Manifest::removeUnfinished(const Earlier &earlier) {
    int removed = 0;
    for (const auto &[output, sha256] : earlier.unfinishedOutputs) {
        struct stat info {};
        // Only a regular file of ours, never a link planted in its place.
        if (::lstat(output.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (holds(output, sha256) && ::unlink(output.c_str()) == 0)
            ++removed;
    }
    return removed;
}

platform::Result<void> Manifest::keepComplete(const fs::path &file,
                                              const std::set<std::string> &complete) {
    std::error_code ec;
    if (!fs::exists(file, ec))
        return {};
    std::string kept;
    eachRecord(file, [&](const std::string &line, const std::map<std::string, std::string> &r) {
        const auto source = r.find("source");
        if (source != r.end() && complete.contains(source->second))
            kept += line + "\n";
    });
    const fs::path temporary = file.string() + ".resume-tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << kept;
        out.flush();
        if (!out)
            return platform::Error{"cannot write \"" + temporary.string() + "\""};
    }
    fs::rename(temporary, file, ec);
    if (ec) {
        // The reason is the rename's, taken before the clean-up can overwrite it.
        const platform::Error failure{"cannot replace \"" + file.string() + "\": " + ec.message(),
                                      ec.value()};
        fs::remove(temporary, ec);
        return failure;
    }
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
    m_fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return platform::Error{"cannot open the manifest \"" + file.string() +
                                   "\": " + platform::systemErrorText(errno),
                               errno};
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
