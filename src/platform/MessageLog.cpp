/*
 * Keeps one log pointer per thread, which scopes set and put back and write consults on each call;
 * nested scopes must end in reverse order of their creation.
 */
#include "platform/MessageLog.h"

#include <cstdio>

namespace tt::platform {

namespace {

thread_local MessageLog *t_log = nullptr;

} // namespace

void MessageLog::write(std::string_view line, Stream stream) {
    if (t_log) {
        t_log->add(line);
        return;
    }
    std::FILE *out = stream == Stream::Error ? stderr : stdout;
    // The precision bounds the read, since a string_view need not end in a null.
    std::fprintf(out, "%.*s\n", static_cast<int>(line.size()), line.data());
}

MessageLog *MessageLog::current() {
    return t_log;
}

MessageLog::Scope::Scope(MessageLog &log) : m_previous(t_log) {
    t_log = &log;
}

MessageLog::Scope::~Scope() {
    t_log = m_previous;
}

} // namespace tt::platform
