#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tt::imaging {

// A buffer kept by its thread between pictures; one beyond kKeep bytes is given back after
// use, so a single huge picture does not pin its memory for the rest of the run.
class ScratchBuffer {
public:
    static constexpr std::size_t kKeep = std::size_t{64} << 20;
    struct Release {
        ScratchBuffer &buffer;
        ~Release() {
            if (buffer.m_size > kKeep)
                buffer.reset();
        }
    };
    ScratchBuffer() = default;
    ScratchBuffer(const ScratchBuffer &) = delete;
    ScratchBuffer &operator=(const ScratchBuffer &) = delete;
    ~ScratchBuffer() { reset(); }
    // At least size bytes, uninitialised; nullptr when they can't be had.
    std::uint8_t *get(std::size_t size) {
        if (size > m_size) {
            reset();
            m_data = static_cast<std::uint8_t *>(std::malloc(size));
            m_size = m_data ? size : 0;
        }
        return m_data;
    }
    void reset() {
        std::free(m_data);
        m_data = nullptr;
        m_size = 0;
    }

private:
    std::uint8_t *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace tt::imaging
