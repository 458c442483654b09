#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "extraction/PassObserver.h"
#include "platform/MemoryBudget.h"

namespace tt::save {

// An image turned and mirrored as its page shows it where the page draws it largest: its
// pixels, and with them its palette indices and its deep samples, in buffers of its own whose
// room is taken from the run's memory bound first.
class UprightPicture {
public:
    enum class Outcome {
        Turned,
        TooLarge,    // the turned copy needs more than the whole bound
        OutOfMemory, // the runtime refused it
    };

    // A picture that turning would change: an image (not a page render) drawn a quarter turn
    // or mirrored, held whole.
    static bool turns(const extraction::ExtractedPicture &picture);

    // Makes the turned copy of picture, which is held whole (not in bands).
    Outcome make(const extraction::ExtractedPicture &picture, platform::MemoryBudget *memory);
    // The turned picture, valid while this object and the original picture live.
    const extraction::ExtractedPicture &picture() const { return m_picture; }
    // What the turned copy takes (and took, or was refused).
    std::uint64_t bytes() const { return m_bytes; }

private:
    extraction::ExtractedPicture m_picture;
    std::uint64_t m_bytes = 0;
    std::optional<platform::MemoryBudget::Share> m_share;
    std::vector<std::uint8_t> m_pixels;
    std::vector<std::uint8_t> m_indices;
    std::vector<std::uint8_t> m_deep;
};

} // namespace tt::save
