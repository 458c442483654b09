/*
 * Stands in for real message boxes: show() records the request, runs the test's hook and then
 * picks the answer. The record and the queued answers share one mutex, and the getters return
 * copies.
 */
#include "support/ui/ScriptedMessageBoxes.h"

namespace tt::test {

void ScriptedMessageBoxes::queue(Answer answer, bool checked) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back({answer, checked});
}

ScriptedMessageBoxes::Result ScriptedMessageBoxes::show(const Request &request) {
    {
        std::lock_guard lock(m_mutex);
        // Whether there was an owner is stored separately, because the QPointer turns null once
        // that widget is destroyed.
        m_shown.push_back({request.owner, request.owner != nullptr, request.text, request.icon,
                           request.buttons, request.checkBoxText, request.detailsText,
                           request.extraButtonText});
    }
    // Runs with the mutex released, so the hook can call queue() or shown() without deadlock. An
    // answer it queues into an empty queue serves this same box.
    if (whileShown)
        whileShown(request);
    std::lock_guard lock(m_mutex);
    Result result{request.buttons == Buttons::Ok ? Answer::Ok : Answer::No, false};
    if (!m_answers.empty()) {
        result = m_answers.front();
        m_answers.pop_front();
    }
    return result;
}

std::vector<ScriptedMessageBoxes::Shown> ScriptedMessageBoxes::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

QStringList ScriptedMessageBoxes::texts() const {
    std::lock_guard lock(m_mutex);
    QStringList result;
    for (const Shown &box : m_shown)
        result << box.text;
    return result;
}

QString ScriptedMessageBoxes::lastText() const {
    std::lock_guard lock(m_mutex);
    return m_shown.empty() ? QString() : m_shown.back().text;
}

int ScriptedMessageBoxes::count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_shown.size());
}

// Drops unused answers too, but leaves whileShown in place.
void ScriptedMessageBoxes::clear() {
    std::lock_guard lock(m_mutex);
    m_shown.clear();
    m_answers.clear();
}

} // namespace tt::test
