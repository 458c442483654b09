/*
 * Gives the application one dark look through the Fusion style, a palette, a font and a style
 * sheet. darkPalette() and styleSheet() both draw on the colour constants in Theme, so a changed
 * constant reaches both. colour() serves the palette directly and, through hex(), the text of the
 * sheet. apply() is the entry point that installs the parts in turn.
 */
#include "platform/ui/Theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace tt::platform {

namespace {

// fromRgb() ignores the top byte and gives an opaque colour, so the 0xRRGGBB constants need no
// alpha.
QColor colour(std::uint32_t rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

// Writes the form a style sheet reads, without alpha: 0x2B2D31 becomes "#2b2d31".
QString hex(std::uint32_t rgb) {
    return colour(rgb).name(QColor::HexRgb);
}

QPalette darkPalette() {
    QPalette palette;
    // QPalette::All fills the active, inactive and disabled groups alike, so a window keeps its
    // colours when it loses the focus.
    const auto set = [&palette](QPalette::ColorRole role, std::uint32_t rgb) {
        palette.setColor(QPalette::All, role, colour(rgb));
    };
    set(QPalette::Window, Theme::Surface);
    set(QPalette::WindowText, Theme::Text);
    set(QPalette::Base, Theme::Sunken);
    set(QPalette::AlternateBase, Theme::Surface);
    set(QPalette::ToolTipBase, Theme::Sunken);
    set(QPalette::ToolTipText, Theme::Text);
    set(QPalette::PlaceholderText, Theme::DimText);
    set(QPalette::Text, Theme::Text);
    set(QPalette::Button, Theme::Raised);
    set(QPalette::ButtonText, Theme::Text);
    set(QPalette::BrightText, Theme::Accent);
    set(QPalette::Light, Theme::Hover);
    set(QPalette::Midlight, Theme::Raised);
    set(QPalette::Mid, Theme::Border);
    set(QPalette::Dark, Theme::Sunken);
    set(QPalette::Shadow, 0x000000);
    set(QPalette::Highlight, Theme::Accent);
    set(QPalette::HighlightedText, Theme::AccentText);
    set(QPalette::Link, Theme::Accent);
    set(QPalette::LinkVisited, Theme::Accent);
    // Has to follow the calls above, which wrote the disabled group too and would otherwise
    // overwrite these dimmer values.
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        palette.setColor(QPalette::Disabled, role, colour(Theme::DimText));
    // A disabled field takes the page colour and looks flat instead of sunken, in step with the
    // QLineEdit:disabled rule of the style sheet.
    palette.setColor(QPalette::Disabled, QPalette::Base, colour(Theme::Surface));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, colour(Theme::Border));
    return palette;
}

// The sheet is written with @Name placeholders that are replaced by colours before it is returned.
// A new placeholder needs an entry in the table below, or it stays in the text, where Qt cannot
// read it as a colour.
QString styleSheet() {
    // Only what the palette cannot say: frames, corner radii, hover and pressed states.
    QString sheet = QStringLiteral(R"(
QToolTip { color: @Text; background: @Sunken; border: 1px solid @Accent; padding: 2px; }
QPushButton {
    color: @Text; background: @Raised; border: 1px solid @Border; border-radius: 3px;
    padding: 1px 6px;
}
QPushButton:hover { background: @Hover; border-color: @Accent; }
QPushButton:pressed { background: @Sunken; }
QPushButton:disabled { color: @DimText; border-color: @Raised; }
QPushButton:focus { border-color: @DimText; }
QPushButton:focus:hover { border-color: @Accent; }
QLineEdit {
    color: @Text; background: @Sunken; border: 1px solid @Border; border-radius: 2px;
    padding: 0 3px; selection-background-color: @Accent; selection-color: @AccentText;
}
QLineEdit:focus { border-color: @Accent; }
QLineEdit:disabled { color: @DimText; background: @Surface; border-color: @Raised; }
QRadioButton, QCheckBox { color: @Text; spacing: 5px; }
QRadioButton:disabled, QCheckBox:disabled { color: @DimText; }
QRadioButton::indicator, QCheckBox::indicator {
    width: 11px; height: 11px; border: 1px solid @Border; background: @Sunken;
}
QRadioButton::indicator { border-radius: 6px; }
QCheckBox::indicator { border-radius: 2px; }
QRadioButton::indicator:hover, QCheckBox::indicator:hover { border-color: @Accent; }
QRadioButton::indicator:checked {
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
                                stop:0 @Accent, stop:0.55 @Accent, stop:0.65 @Sunken, stop:1 @Sunken);
}
QCheckBox::indicator:checked {
    border-color: @Accent;
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.7, fx:0.5, fy:0.5,
                                stop:0 @Accent, stop:0.6 @Accent, stop:0.7 @Sunken, stop:1 @Sunken);
}
QGroupBox { border: 1px solid @Border; border-radius: 4px; margin-top: 6px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: @Text; }
QProgressBar { background: @Sunken; border: 1px solid @Border; border-radius: 2px; }
QProgressBar::chunk { background: @Accent; }
QListWidget, QTreeWidget {
    color: @Text; background: @Sunken; border: 1px solid @Border;
    selection-background-color: @Accent; selection-color: @AccentText;
}
QHeaderView::section {
    color: @Text; background: @Raised; border: none; border-right: 1px solid @Border;
    border-bottom: 1px solid @Border; padding: 2px 6px;
}
QMenu { color: @Text; background: @Raised; border: 1px solid @Border; padding: 2px; }
QMenu::item { padding: 4px 22px 4px 14px; }
QMenu::item:selected { background: @Accent; color: @AccentText; }
QMessageBox { background: @Surface; }
QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }
QMessageBox QLabel { color: @Text; }
QMessageBox QPushButton { min-width: 64px; min-height: 20px; }
)");
    // Names that end another name (@Text in @AccentText and @DimText) come after it.
    const std::pair<const char *, std::uint32_t> colours[] = {
        {"@AccentText", Theme::AccentText},
        {"@DimText", Theme::DimText},
        {"@Text", Theme::Text},
        {"@Accent", Theme::Accent},
        {"@Surface", Theme::Surface},
        {"@Raised", Theme::Raised},
        {"@Hover", Theme::Hover},
        {"@Sunken", Theme::Sunken},
        {"@Border", Theme::Border},
    };
    // The replacement is plain text search in table order, so a name that begins with another must
    // come first. With @Accent ahead of @AccentText, the latter would turn into "#f0a23bText" and
    // its rule would lose its colour.
    for (const auto &[name, rgb] : colours)
        sheet.replace(QLatin1String(name), hex(rgb));
    return sheet;
}

} // namespace

void Theme::apply(QApplication &application) {
    // create() returns null when the style is not available, and the application then keeps the
    // style it has. setStyle() takes ownership, so the pointer is not deleted here.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        application.setStyle(fusion);
    application.setPalette(darkPalette());
    // The page layouts were made for an 8-point dialog font (about 11 px); a condensed sans
    // keeps the longer labels inside their controls.
    QFont font;
    // The families are tried in this order, and the later ones stand in where the earlier are not
    // installed.
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("Sans Serif")});
    // Condensed stands for 75 percent of the normal width, so a caption of 100 pixels shrinks to
    // about 75 where the font can be stretched.
    font.setStretch(QFont::Condensed);
    // Set in pixels because a point size would vary with the screen's resolution: 8 points are 8 *
    // 96 / 72, or about 10.7 pixels, at 96 dots per inch, but 16 pixels at 144.
    font.setPixelSize(11);
    application.setFont(font);
    application.setStyleSheet(styleSheet());
}

} // namespace tt::platform
