#pragma once

#include <string>

namespace tt::imaging {

// The outcome of writing one picture. Refused means the picture can't be written in the chosen
// format (nothing was written, the run goes on); Failed means the destination itself failed
// (full disk, I/O error, no permission), which ends a save run.
struct WriteResult {
    enum class Status { Written, Refused, Failed };
    Status status = Status::Written;
    int error = 0; // errno of a failure, 0 otherwise
    std::string message;
    // Refused for want of memory at the time: another run may well write the picture.
    bool outOfMemory = false;

    bool ok() const { return status == Status::Written; }

    static WriteResult written() { return {}; }
    static WriteResult refused(std::string why) { return {Status::Refused, 0, std::move(why)}; }
    static WriteResult refusedForMemory(std::string why) {
        return {Status::Refused, 0, std::move(why), true};
    }
    static WriteResult failed(int error, std::string why) {
        return {Status::Failed, error, std::move(why)};
    }
};

} // namespace tt::imaging
