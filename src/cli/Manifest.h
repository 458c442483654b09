#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Result.h"

namespace tt::cli {

// The manifest of a batch run: JSON Lines, appended to as the run goes, one record a line.
//   {"record":"claim","source":S,"output":O,"bytes":N,"sha256":H}
//       a picture is about to take the name O (written before the name exists);
//   {"record":"picture","source":S,"kind":"page","page":P | "kind":"image","object":N,
//    "output":O,"width":W,"height":H,"format":F,"bytes":N,"sha256":H}
//       the picture is there;
//   {"record":"file","source":S,"status":T,"reason":R}
//       a file that gave no picture or failed, and why;
//   {"record":"complete","source":S,"status":T,"pictures":N}
//       the file is done: a later run with --resume skips it.
// A process killed in the middle leaves at worst its last line cut short, which a reader
// skips.
class Manifest {
public:
    // What an earlier run's manifest says about its files.
    struct Earlier {
        std::set<std::string> completeSources;
        // Pictures claimed or written for files that never completed: the name and the
        // digest of what was to be written there.
        std::vector<std::pair<std::filesystem::path, std::string>> unfinishedOutputs;
        int records = 0;
    };
    // A manifest that does not exist reads as empty.
    static Earlier read(const std::filesystem::path &file);

    // Removes the pictures of unfinished files that still hold the bytes this run's own
    // records name (a file of that name with other content is someone else's and stays);
    // returns how many went.
    static int removeUnfinished(const Earlier &earlier);

    // Rewrites the manifest with the records of complete files only, in place of the old one
    // at once.
    static platform::Result<void> keepComplete(const std::filesystem::path &file,
                                               const std::set<std::string> &complete);

    // Opens the manifest for appending (made when missing).
    platform::Result<void> open(const std::filesystem::path &file);
    ~Manifest();

    // Appends one line whole; false once a write has failed (error() says why).
    bool append(const std::string &line);
    const std::string &error() const { return m_error; }

    // For a process about to end while other threads may still append: waits (briefly) until
    // no line is being appended to any open manifest, takes every manifest's lock for good and
    // flushes the manifests to disk. Nothing is appended after it.
    static void holdAll();

private:
    std::filesystem::path m_file;
    int m_fd = -1;
    std::mutex m_mutex;
    std::string m_error;
};

} // namespace tt::cli
