#pragma once

#include <QString>

class QWidget;

namespace tt::platform {

// The message boxes through which the program tells the user everything. All are modal,
// captioned with the application title and owned by the page given (or by no window).
// Pages never build a box themselves: they go through this interface, which the
// application object supplies (QtMessageBoxes) and tests replace with an answerer.
//
// Call on the UI thread only. A worker that needs a box sends the call to its page through
// the page's SentMessageChannel.
class MessageBoxes {
public:
    enum class Icon { Information, Question };
    enum class Buttons { Ok, YesNo };
    // Extra: the request's extra button was pressed.
    enum class Answer { Ok, Yes, No, Extra };

    struct Request {
        QWidget *owner = nullptr; // nullptr: no owner window
        QString text;
        Icon icon = Icon::Information;
        Buttons buttons = Buttons::Ok;
        // Non-empty: the box carries a check box with this label, initially not ticked.
        QString checkBoxText;
        // Non-empty: a longer text the user can unfold below the message (a list of names).
        QString detailsText;
        // Non-empty: a button with this text beside the others ("Open folder"); it closes the
        // box with Answer::Extra.
        QString extraButtonText;
    };
    struct Result {
        Answer answer = Answer::Ok;
        bool checked = false; // the check box was ticked when the box closed
    };

    virtual ~MessageBoxes() = default;

    // Shows the box and returns once the user has closed it.
    virtual Result show(const Request &request) = 0;

    // The forms the program uses.
    // A notice: information icon, OK.
    void information(QWidget *owner, const QString &text);
    // A notice with a "Do not show again" check box; returns whether it was ticked.
    bool informationWithDoNotShowAgain(QWidget *owner, const QString &text);
    // Yes and No with the question icon (the close question); true only for Yes.
    bool question(QWidget *owner, const QString &text);
    // Yes and No with the information icon (the stop question); true only for Yes.
    bool confirm(QWidget *owner, const QString &text);

    static constexpr const char *kDoNotShowAgain = "Do not show again";
};

} // namespace tt::platform
