#include "app/RunState.h"

namespace tt::app {

RunState &runState() {
    static RunState state;
    return state;
}

} // namespace tt::app
