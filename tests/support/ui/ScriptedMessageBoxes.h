#pragma once

#include "platform/ui/MessageBoxes.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace tt::test {

// Answers message boxes without a human and remembers every box shown. Answers are taken
// in the order given; when none is queued, an OK box is answered OK and a Yes/No box No,
// so an unexpected question never acts.
class ScriptedMessageBoxes : public tt::platform::MessageBoxes {
public:
    struct Shown {
        QPointer<QWidget> owner;
        bool hadOwner = false;
        QString text;
        Icon icon = Icon::Information;
        Buttons buttons = Buttons::Ok;
        QString checkBoxText;
        QString detailsText;
        QString extraButtonText;
    };

    void queue(Answer answer, bool checked = false);
    void queueYes() { queue(Answer::Yes); }
    void queueNo() { queue(Answer::No); }

    // Runs while a box is "open", before it is answered (a nested event loop's work).
    std::function<void(const Request &)> whileShown;

    Result show(const Request &request) override;

    std::vector<Shown> shown() const;
    QStringList texts() const;
    QString lastText() const;
    int count() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::deque<Result> m_answers;
    std::vector<Shown> m_shown;
};

} // namespace tt::test
