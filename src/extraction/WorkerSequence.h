#pragma once

#include <chrono>
#include <functional>

namespace tt::extraction {

// The threads that run the extraction page's runs. A page starts its worker and never waits
// for it, but a stopped worker may still be finishing its current page or object when the
// user has already gone back and opened the page again. Runs therefore take turns: a worker
// begins its body only once every worker started before it has ended, so two runs never share
// the running flag or the working folder. The application waits for the last one before it
// ends, so no worker outlives the libraries it uses.
class WorkerSequence {
public:
    // Starts body on a thread of its own, in its turn. Returns at once. Anything body throws
    // ends the thread there. Throws std::system_error, having started nothing, when the
    // process's limits give no thread. Called from one thread only (the UI's).
    static void start(std::function<void()> body);

    // Waits until every worker started so far has ended, or the time is up. True when none
    // is left.
    static bool wait_for_all(std::chrono::milliseconds timeout);

    // Workers started and not yet ended (waiting for their turn or running).
    static int active();
};

} // namespace tt::extraction
