#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "platform/Sha256.h"

namespace tt::imaging {

// One output file under construction, there complete or not at all. Where the file system
// allows, the bytes go to an unnamed file in the destination folder (O_TMPFILE), which
// publish() links under the first free name: a process killed before that leaves nothing
// behind. Elsewhere they go to a hidden temporary file that publish() moves to the first free
// name. Either way an existing file is never replaced, readers never see a partial picture
// and parallel writers never collide. A file made by replacing() goes over its target with
// commit() instead, so a failed rewrite leaves the old file as it was. A file that is neither
// published nor committed is removed when the object goes.
class OutputFile {
public:
    // How publish() takes a name without replacing: a link of the unnamed file, where the file
    // system has unnamed files; else, for a hidden temporary file, renameat2(RENAME_NOREPLACE)
    // where the file system has it, else a hard link, else an exclusive placeholder that the
    // rename replaces. Automatic finds the first that works; the others start lower down that
    // list.
    enum class Naming { Automatic, Rename, Link, Placeholder };

    explicit OutputFile(std::filesystem::path folder, Naming naming = Naming::Automatic);
    // A file that commit() puts in the place of target. A target that exists and is not a
    // regular file (a device such as /dev/null) is written in place.
    static OutputFile replacing(const std::filesystem::path &target);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Good while the temporary file exists and no write has failed; else the failure, with the
    // system's error number.
    const platform::Result<void> &status() const { return m_status; }
    bool good() const { return m_status.ok(); }
    // The hidden temporary file; empty for an unnamed one.
    const std::filesystem::path &temporaryPath() const { return m_temporary; }
    // True when the bytes go to an unnamed file.
    bool isUnnamed() const { return m_unnamed; }

    // Buffered; every system write is checked. After the first failure every call returns
    // false and status() tells why.
    bool write(const void *data, std::size_t size);
    // Keeps a SHA-256 of every byte written from now on (call it before the first write).
    void digestContent() { m_digest.emplace(); }
    // The digest of the bytes written, as 64 hexadecimal digits; empty without digestContent().
    // Ends the digest: call it once, after the last write.
    std::string contentDigest() { return m_digest ? m_digest->finishHex() : std::string(); }
    // Every byte accepted by write() so far.
    std::uint64_t bytesWritten() const { return m_bytesWritten; }

    // Flushes and closes the descriptor, checking both. Called by publish() when still open;
    // a writer that fills the temporary file through its path calls it first.
    bool close();

    // Gives the file the first name nameFor(0), nameFor(1), ... that is free in the folder.
    // The name is taken atomically: a name that appears meanwhile is skipped, not replaced.
    platform::Result<void> publish(const std::function<std::string(int)> &nameFor,
                                   std::filesystem::path *published = nullptr);

    // For a file made by replacing(): closes it and moves it over its target.
    platform::Result<void> commit();

    // Removes the temporary file now.
    void discard();

    // Attempts per picture before publish() gives up on finding a free name.
    static constexpr int kMaxNameAttempts = 100000;

private:
    // Flushes and closes the descriptor, checking both, whether the file is named or not.
    bool closeDescriptor();
    struct Replacing {};
    OutputFile(Replacing, const std::filesystem::path &target);
    void createTemporary();
    bool createUnnamed();
    bool flush();
    void fail(int error, const std::string &what);

    std::filesystem::path m_folder;
    Naming m_naming;
    std::filesystem::path m_target; // of replacing()
    std::filesystem::path m_temporary;
    int m_fd = -1;
    bool m_unnamed = false;
    bool m_done = false;
    std::vector<std::uint8_t> m_buffer;
    platform::Result<void> m_status;
    std::optional<platform::Sha256> m_digest;
    std::uint64_t m_bytesWritten = 0;
};

} // namespace tt::imaging
