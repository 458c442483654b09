#include <gtest/gtest.h>

#include <sched.h>
#include <thread>

#include "platform/ProcessorCores.h"

namespace tt::platform {
namespace {

// taskset and a container's cpuset narrow the cores a process may use; the count follows
// them, whatever the machine holds.
TEST(ProcessorCoresTest, CountsTheCoresOfTheAffinityMask) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(processorCores(), CPU_COUNT(&all));

    int narrowed = 0;
    // On a thread of its own: the mask of the test process stays as it was.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        if (::sched_setaffinity(0, sizeof one, &one) == 0)
            narrowed = processorCores();
    }).join();
    EXPECT_EQ(narrowed, 1);
}

} // namespace
} // namespace tt::platform
