#include "recovery/DataBlock.h"

#include <utility>

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace tt::recovery {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a plain allocation is as quick and wastes no partial huge page.
constexpr std::size_t kMappedFrom = std::size_t{8} << 20;

} // namespace

DataBlock::~DataBlock() {
    reset();
}

void DataBlock::reset() {
    if (m_mapping)
        ::munmap(m_mapping, m_mappingSize);
    else
        delete[] m_data;
    m_data = nullptr;
    m_mapping = nullptr;
    m_mappingSize = 0;
}

bool DataBlock::allocate(std::size_t size) {
    reset();
    if (size >= kMappedFrom && size < SIZE_MAX - 2 * kHugePage) {
        // Over-allocate by one huge page so the block can start on a huge-page boundary.
        const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        const std::size_t mappingSize = rounded + kHugePage;
        void *mapping = ::mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping != MAP_FAILED) {
            const auto address = reinterpret_cast<std::uintptr_t>(mapping);
            char *aligned = reinterpret_cast<char *>((address + kHugePage - 1) & ~(kHugePage - 1));
            // Both calls are hints: without huge pages or the populate call the block still
            // works, only more slowly.
            ::madvise(aligned, rounded, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
            ::madvise(aligned, rounded, MADV_POPULATE_WRITE);
#endif
            m_mapping = mapping;
            m_mappingSize = mappingSize;
            m_data = aligned;
            return true;
        }
    }
    m_data = new (std::nothrow) char[size];
    return m_data != nullptr;
}

void DataBlock::swap(DataBlock &other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_mapping, other.m_mapping);
    std::swap(m_mappingSize, other.m_mappingSize);
}

} // namespace tt::recovery
