#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace tt::cli {

// The manifest of a batch run: JSON Lines, appended to as the run goes, one record a line.
//   {"record":"claim","source":S,"output":O,"bytes":N,"sha256":H}
//       a picture (or the JBIG2 globals beside one) is about to take the name O, which no
//       other file of the run holds (written before the name exists);
//   {"record":"taken","source":S,"output":O}
//       the name just claimed was found taken on disk: the claim is void;
//   {"record":"picture","source":S,"kind":"page","page":P | "kind":"image","object":N,
//    "output":O,"width":W,"height":H,"format":F,"bytes":N,"sha256":H}
//       the picture is there;
//   {"record":"globals","source":S,"output":O,"image":I,"bytes":N,"sha256":H}
//       the JBIG2 global segments of the picture I are there, in O;
//   {"record":"file","source":S,"status":T,"reason":R}
//       a file that gave no picture or failed, and why;
//   {"record":"complete","source":S,"status":T,"pictures":N}
//       the file is done: a later run with --resume skips it.
// Sources and outputs are absolute, normalised paths (see JsonLine::addPath for names that are
// no UTF-8). A process killed in the middle leaves at worst its last line cut short, which a
// reader skips.
//
// A manifest is outside input: it may come from another machine, another run or anyone who
// could write it. Resuming from one removes only what this run may: see removeUnfinished.
class Manifest {
public:
    // What an earlier run's manifest says about its files.
    struct Earlier {
        std::set<std::string> completeSources;
        // A name claimed or written for a file that never completed, and the digest of what
        // was to be written there.
        struct Output {
            std::string source;
            std::filesystem::path output;
            std::string sha256;
            // Another source's records hold the name too (void claims left out).
            bool shared = false;
        };
        std::vector<Output> unfinishedOutputs;
        int records = 0;
    };
    // A manifest that does not exist reads as empty; one that is no regular file (a named
    // pipe would block, a device may never end) is refused.
    static platform::Result<Earlier> read(const std::filesystem::path &file);

    // The form in which the manifest names a source or an output: absolute, normalised, the
    // same whatever folder a run starts in. A relative name read from a manifest (earlier
    // versions wrote sources as given) is taken from the current folder.
    static std::string pathKey(const std::filesystem::path &path);

    struct Removal {
        int removed = 0;
        // Records left alone, each said in a sentence.
        std::vector<std::string> leftAlone;
        // Sources with unfinished records that are not this run's: their records stay.
        std::set<std::string> notGiven;
    };
    // Removes the pictures of unfinished files, but only where all of this holds: the record's
    // source is one of sources (this run's files, by pathKey); its output lies in outputFolder
    // (or, when outputFolder is empty, in the folder of the source itself) and is reached from
    // that folder's descriptor without following a link; no record of another source names it;
    // and the file still holds the bytes recorded (a file of that name with other content is
    // someone else's). Anything else is left alone and said once.
    static Removal removeUnfinished(const Earlier &earlier, const std::set<std::string> &sources,
                                    const std::filesystem::path &outputFolder);

    // Rewrites the manifest with the records of the sources in kept only, in place of the old
    // one at once (FileReplacement). A manifest that is a link is rewritten where it leads.
    static platform::Result<void> keepOnly(const std::filesystem::path &file,
                                           const std::set<std::string> &kept);

    // Opens the manifest for appending (made when missing).
    platform::Result<void> open(const std::filesystem::path &file);
    ~Manifest();

    // Appends one line whole. Once a write has failed, nothing more is appended: each later
    // line gives the first failure again.
    platform::Result<void> append(const std::string &line);
    // Closes the manifest; nothing is appended after it. The first failed write, if any: the
    // manifest then lacks records of the run.
    platform::Result<void> close();

    // For a process about to end while other threads may still append: waits (briefly) until
    // no line is being appended to any open manifest, takes every manifest's lock for good and
    // flushes the manifests to disk. Nothing is appended after it.
    static void holdAll();

private:
    std::filesystem::path m_file;
    int m_fd = -1;
    std::mutex m_mutex;
    std::optional<platform::Error> m_failed;
};

} // namespace tt::cli
