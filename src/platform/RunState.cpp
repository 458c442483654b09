/*
 * Builds the shared state on the first call; C++ makes that initialization thread-safe.
 */
#include "platform/RunState.h"

namespace tt::platform {

RunState &runState() {
    static RunState state;
    return state;
}

} // namespace tt::platform
