#pragma once

#include <cstdint>
#include <memory>

namespace tt::platform {
class MemoryBudget;
}

namespace tt::imaging {

// A colour-management context (lcms2) whose every allocation is charged to a run's memory budget:
// a profile read from a PDF is outside input, and one whose tables claim more than the bound
// holds fails to open instead of taking the memory. Profiles and transforms made in it must go
// before it. Its own messages go nowhere. Safe to use from several threads at once.
class ColourContext {
public:
    // budget: charged for what the context allocates; null for none (counted, never refused).
    // Not owned; it must outlive the context.
    explicit ColourContext(platform::MemoryBudget *budget = nullptr);
    ~ColourContext();
    ColourContext(const ColourContext &) = delete;
    ColourContext &operator=(const ColourContext &) = delete;

    // The lcms2 context (cmsContext); null when it could not be made.
    void *handle() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    // What the context holds now, in bytes asked for.
    std::uint64_t held() const;

    struct Accounting;

private:
    std::unique_ptr<Accounting> m_accounting;
    void *m_handle = nullptr;
};

} // namespace tt::imaging
