/*
 * Lets a test act on a window whose own event loop blocks the caller, by polling from a timer, and
 * wait for a condition while events keep running.
 */
#include "support/ui/ModalHelper.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace tt::test {

void whenModalShown(std::function<void(QWidget *)> action, int timeoutMs) {
    // Poll from a timer: the caller's modal loop runs the timer.
    auto *timer = new QTimer(qApp);
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, action] {
        // A pop-up comes first, since a menu can be open over a modal window.
        QWidget *target = QApplication::activePopupWidget();
        if (!target)
            target = QApplication::activeModalWidget();
        if (target && target->isVisible()) {
            // Stopped before the action, which may run events itself; another tick would call it
            // twice.
            timer->stop();
            timer->deleteLater();
            action(target);
        } else if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs) {
    return QTest::qWaitFor(predicate, timeoutMs);
}

} // namespace tt::test
