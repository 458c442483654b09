#pragma once

namespace tt::platform {

// The processor cores this process may run on: those of its affinity mask (taskset, a
// container's cpuset), not all the machine has. At least 1.
int processorCores();

} // namespace tt::platform
