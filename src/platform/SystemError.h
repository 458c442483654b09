#pragma once

#include <string>

namespace tt::platform {

// The system's text for an errno value; safe to call from several threads at once.
std::string systemErrorText(int error);

} // namespace tt::platform
