#pragma once

#include "save/SaveResult.h"
#include "save/SaveRunObserver.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>

namespace tt::platform {
class SentMessageChannel;
}

namespace tt::save {

// The save run's reports, carried to the save page on its UI thread. The run's calls come one
// at a time; with several workers the second bar follows the file started last. Progress
// positions and written pictures come for every object of a file, and each call waits for the
// UI thread, so they are passed on at most every 50 ms; the last position and the file's last
// count always are. Once the channel has closed (the page is going), nothing more is sent and
// the run ends on its own.
class SavePageReporter : public SaveRunObserver {
public:
    explicit SavePageReporter(std::shared_ptr<tt::platform::SentMessageChannel> channel);

    void fileStarted(std::size_t file, const std::filesystem::path &pdf, std::size_t finished,
                     std::size_t total) override;
    void fileFinished(std::size_t file, const FileOutcome &, std::size_t finished,
                      std::size_t total) override;
    void pictureProgressRange(std::size_t file, int lower, int upper) override;
    void pictureProgressPosition(std::size_t file, int position) override;
    void pictureWritten(std::size_t file, const std::filesystem::path &) override;

    // The run's end; false when the page has gone.
    bool finish(const SaveResult &result);

private:
    static constexpr std::chrono::milliseconds kInterval{50};

    // True, and the time noted, when the last call of its kind is kInterval ago.
    static bool due(std::chrono::steady_clock::time_point &last);
    template <class Call> bool send(Call &&call);

    std::shared_ptr<tt::platform::SentMessageChannel> m_channel;
    bool m_open = true;
    std::size_t m_current = 0;
    int m_written = 0;
    int m_shownWritten = 0;
    int m_upper = 0;
    QString m_name;
    std::chrono::steady_clock::time_point m_lastPosition{};
    std::chrono::steady_clock::time_point m_lastWritten{};
};

} // namespace tt::save
