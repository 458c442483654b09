#pragma once

#include "platform/ui/TemplateDialog.h"

namespace tt::app {

// The about box (template 100): the about picture and OK. Modal, without a title bar;
// dragged by the picture; only OK or a close request from the window system ends it.
class CTolvenAboutDlg : public tt::platform::TemplateDialog {
    Q_OBJECT
public:
    static constexpr int kOkButton = 1;

    explicit CTolvenAboutDlg(QWidget *parent = nullptr);

    static const tt::platform::DialogTemplate &dialogTemplate100();
};

} // namespace tt::app
