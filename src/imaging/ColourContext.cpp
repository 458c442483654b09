// This file implements the colour-management context whose allocations charge a memory budget.
#include "imaging/ColourContext.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <lcms2.h>
#include <lcms2_plugin.h>

#include "platform/MemoryBudget.h"

namespace tt::imaging {

struct ColourContext::Accounting {
    platform::MemoryBudget *budget = nullptr;
    std::atomic<std::uint64_t> held{0};
};

namespace {

// Before every block: its size and the accounting that carries it, since lcms2 frees without a
// size. The context's very first block (the context itself) is made before lcms2 can hand the
// accounting to the allocator, so it carries none. Sixteen bytes keep malloc's alignment.
struct alignas(16) BlockHeader {
    std::size_t size;
    ColourContext::Accounting *accounting;
};
static_assert(sizeof(BlockHeader) == 16);

ColourContext::Accounting *accountingOf(cmsContext context) {
    return static_cast<ColourContext::Accounting *>(cmsGetContextUserData(context));
}

void *allocate(cmsContext context, cmsUInt32Number size) {
    ColourContext::Accounting *accounting = accountingOf(context);
    const std::uint64_t bytes = std::uint64_t{size} + sizeof(BlockHeader);
    if (accounting && accounting->budget && !accounting->budget->charge(bytes))
        return nullptr;
    auto *header = static_cast<BlockHeader *>(std::malloc(bytes));
    if (!header) {
        if (accounting && accounting->budget)
            accounting->budget->discharge(bytes);
        return nullptr;
    }
    header->size = size;
    header->accounting = accounting;
    if (accounting)
        accounting->held.fetch_add(size, std::memory_order_relaxed);
    return header + 1;
}

void release(cmsContext, void *block) {
    if (!block)
        return;
    BlockHeader *header = static_cast<BlockHeader *>(block) - 1;
    if (ColourContext::Accounting *accounting = header->accounting) {
        accounting->held.fetch_sub(header->size, std::memory_order_relaxed);
        if (accounting->budget)
            accounting->budget->discharge(header->size + sizeof(BlockHeader));
    }
    std::free(header);
}

void *reallocate(cmsContext context, void *block, cmsUInt32Number size) {
    if (!block)
        return allocate(context, size);
    void *grown = allocate(context, size);
    if (!grown)
        return nullptr;
    const BlockHeader *header = static_cast<BlockHeader *>(block) - 1;
    std::memcpy(grown, block, header->size < size ? header->size : size);
    release(context, block);
    return grown;
}

void quiet(cmsContext, cmsUInt32Number, const char *) {}

cmsPluginMemHandler memoryPlugin() {
    cmsPluginMemHandler plugin{};
    plugin.base.Magic = cmsPluginMagicNumber;
    plugin.base.ExpectedVersion = 2060;
    plugin.base.Type = cmsPluginMemHandlerSig;
    plugin.base.Next = nullptr;
    plugin.MallocPtr = allocate;
    plugin.FreePtr = release;
    plugin.ReallocPtr = reallocate;
    return plugin;
}

} // namespace

ColourContext::ColourContext(platform::MemoryBudget *budget)
    : m_accounting(std::make_unique<Accounting>()) {
    m_accounting->budget = budget;
    // lcms2 keeps a copy of the plugin's functions, not the plugin itself.
    cmsPluginMemHandler plugin = memoryPlugin();
    cmsContext context = cmsCreateContext(&plugin, m_accounting.get());
    if (context)
        cmsSetLogErrorHandlerTHR(context, quiet);
    m_handle = context;
}

ColourContext::~ColourContext() {
    if (m_handle)
        cmsDeleteContext(static_cast<cmsContext>(m_handle));
}

std::uint64_t ColourContext::held() const {
    return m_accounting->held.load(std::memory_order_relaxed);
}

} // namespace tt::imaging
