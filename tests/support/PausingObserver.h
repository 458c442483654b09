#pragma once

#include "extraction/PassObserver.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tt::test {

// A point a worker stops at until the test lets it go on.
class Gate {
public:
    // Worker: marks the arrival and waits for open().
    void arriveAndWait() {
        std::unique_lock lock(m_mutex);
        m_arrived = true;
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool arrived() const {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_arrived = false;
    bool m_open = false;
};

// Passes everything on to the pass's own observer, and holds the worker at the gate once:
// right after the given picture (counted from 1) has been handed over, or, with kInScan, at
// the raw scan's first progress report (a position inside a range of 0..1000), which comes
// as late as from a slow disk, so that an observer that spaces its reports out passes it on.
class PausingObserver : public extraction::PassObserver {
public:
    static constexpr int kInScan = 0;

    PausingObserver(extraction::PassObserver &inner, Gate &gate, int pauseAfter = 1)
        : m_inner(inner), m_gate(gate), m_pauseAfter(pauseAfter) {}

    void setProgressRange(int lower, int upper) override {
        m_inScanRange = lower == 0 && upper == 1000;
        m_inner.setProgressRange(lower, upper);
    }
    void setProgressPosition(int position) override {
        const bool pause =
            m_pauseAfter == kInScan && m_inScanRange && position > 0 && position < 1000;
        if (pause)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_inner.setProgressPosition(position);
        if (pause) {
            m_pauseAfter = -1;
            m_gate.arriveAndWait();
        }
    }
    bool keepRunning() override { return m_inner.keepRunning(); }
    void scratchImageReady(const std::filesystem::path &scratchImage) override {
        m_inner.scratchImageReady(scratchImage);
        if (++m_pictures == m_pauseAfter)
            m_gate.arriveAndWait();
    }
    void labelThumbnails() override { m_inner.labelThumbnails(); }

private:
    extraction::PassObserver &m_inner;
    Gate &m_gate;
    int m_pauseAfter;
    int m_pictures = 0;
    bool m_inScanRange = false;
};

} // namespace tt::test
