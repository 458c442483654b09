#pragma once

#include <cstddef>

namespace tt::recovery {

// One writable block of memory for a whole file. Large blocks are backed by huge pages where
// the system offers them and are faulted in at once: reading a file of some hundred megabytes
// into ordinary pages spends most of its time in page faults, several times longer than the
// scan itself.
class DataBlock {
public:
    DataBlock() = default;
    ~DataBlock();
    DataBlock(const DataBlock &) = delete;
    DataBlock &operator=(const DataBlock &) = delete;

    // Replaces the block with one of at least size bytes, contents unspecified. False when
    // the memory cannot be had; the block is then empty.
    bool allocate(std::size_t size);
    void reset();
    void swap(DataBlock &other) noexcept;

    char *data() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    char *m_data = nullptr;
    void *m_mapping = nullptr;
    std::size_t m_mappingSize = 0;
};

} // namespace tt::recovery
