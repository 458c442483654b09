#include "platform/ProcessorCores.h"

#include <sched.h>
#include <thread>

namespace tt::platform {

int processorCores() {
    // Threads past these cores would only take turns on them, each holding its own pictures
    // and library caches meanwhile.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int allowed = CPU_COUNT(&set);
        if (allowed > 0)
            return allowed;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

} // namespace tt::platform
