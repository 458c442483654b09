#pragma once

#include <QWidget>

#include <functional>

namespace tt::test {

// Runs action on the next modal window or pop-up menu that opens (the real message box,
// the about box, a dropped menu), once it is shown; the caller then opens it. The action
// must close what it was given, or the caller's modal loop never ends. The wait is long because
// a loaded machine can take seconds to show a file dialog, and a modal shown after the helper
// gave up would never be closed.
void whenModalShown(std::function<void(QWidget *)> action, int timeoutMs = 60000);

// Processes events until predicate holds or the time is up; returns the predicate's value.
// The time is a ceiling for a hang alone: a worker under a sanitizer, on a machine running
// every test at once, can take seconds to reach a point that takes milliseconds alone.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 30000);

} // namespace tt::test
