#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MessageLog.h"
#include "save/PictureSource.h"

namespace tt::cli {

// The engine's trace and the PDF library's errors and warnings of each file of a run, kept
// apart per file instead of mixed on standard error: a damaged file can give hundreds of
// them. Wraps the run's picture source; every call for a file collects what the worker
// thread's engine says meanwhile.
class FileMessages : public save::PictureSource {
public:
    // At most this many lines are kept per file; the rest are only counted.
    static constexpr std::size_t kMaxLines = 200;

    explicit FileMessages(save::PictureSource &source) : m_source(source) {}

    void configure(const save::SaveJob &job) override { m_source.configure(job); }

    PassOutcome extractionPass(const std::filesystem::path &pdf, save::PictureSelection selection,
                               extraction::PassObserver &observer) override;
    PassOutcome extractionPassWithPassword(const std::filesystem::path &pdf,
                                           save::PictureSelection selection,
                                           extraction::PassObserver &observer,
                                           const std::string &password) override;
    extraction::RecoveryStage::Outcome recoveryStage(const std::filesystem::path &pdf,
                                                     save::PictureSelection selection,
                                                     extraction::PassObserver &observer,
                                                     const platform::RunControl &control) override;

    // A file's lines, handed over once its turn is over.
    struct Lines {
        std::vector<std::string> kept;
        std::size_t dropped = 0;
    };
    Lines take(const std::filesystem::path &pdf);

    // One file's collection, which is also a log of its own.
    class Collector : public platform::MessageLog {
    public:
        void add(std::string_view line) override;
        Lines lines;
    };

private:
    Collector &collectorFor(const std::filesystem::path &pdf);

    save::PictureSource &m_source;
    std::mutex m_mutex;
    std::map<std::filesystem::path, std::unique_ptr<Collector>> m_files;
};

} // namespace tt::cli
