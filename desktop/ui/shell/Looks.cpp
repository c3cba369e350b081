/*
 * Builds the colour schemes behind the look commands, switches the menu and tool-tip animations,
 * and picks a CJK application font. Scheme turns four base colours into a full QPalette, deriving
 * the alternate base and the disabled text from how light the window colour is. Looks builds its
 * table once, on the first call, as a function-local static and returns that same vector
 * afterwards. SetDisplayEffects and UseCjkFont change application-wide settings, so they reach
 * every widget.
 */
#include "Looks.h"

#include <QApplication>
#include <QFontDatabase>

namespace qel::desktop::ui {

namespace {
// Buttons share the window colour, tool tips reuse base and text, and highlighted text is always
// white, whatever the highlight.
QPalette Scheme(QColor window, QColor base, QColor text, QColor highlight)
{
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::Base, base);
    // Light windows (lightness above 128) get an alternate base 4% lighter and dark ones 10%
    // darker. For example, 0xF7F7F7 goes lighter and 0x262626 goes darker.
    p.setColor(QPalette::AlternateBase, window.lightness() > 128 ? window.lighter(104) : window.darker(110));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    // Only the Disabled group's three text roles are set, to mid grey 0x80 on light windows and
    // 0x90 on dark ones.
    const QColor disabled = window.lightness() > 128 ? QColor(0x80, 0x80, 0x80) : QColor(0x90, 0x90, 0x90);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    return p;
}
} // namespace

const std::vector<Look> &Looks()
{
    // These locals are made on every call but are read only while the static table is first built.
    const QColor black(0x1E, 0x1E, 0x1E), white(Qt::white);
    // Table order is the order ApplyLook searches in, and the first entry with a matching command
    // wins.
    static const std::vector<Look> looks = {
        {ID_VIEW_APPLOOK_OFF_2007_BLUE, Scheme(QColor(0xD5, 0xE4, 0xF2), white, black, QColor(0x3D, 0x7B, 0xC4))},
        {ID_VIEW_APPLOOK_OFF_2007_BLACK,
         Scheme(QColor(0x53, 0x53, 0x53), QColor(0xE8, 0xE8, 0xE8), white, QColor(0xF0, 0xA0, 0x30))},
        {ID_VIEW_APPLOOK_OFF_2007_SILVER, Scheme(QColor(0xDD, 0xE1, 0xE6), white, black, QColor(0x6C, 0x7B, 0x8B))},
        {ID_VIEW_APPLOOK_OFF_2007_AQUA, Scheme(QColor(0xC9, 0xE3, 0xE6), white, black, QColor(0x2E, 0x8B, 0x8B))},
        {ID_VIEW_APPLOOK_OFF_2010_BLUE, Scheme(QColor(0xCF, 0xDD, 0xEE), white, black, QColor(0x2B, 0x57, 0x9A))},
        {ID_VIEW_APPLOOK_OFF_2010_BLACK,
         Scheme(QColor(0x44, 0x44, 0x44), QColor(0xEE, 0xEE, 0xEE), white, QColor(0xE0, 0x90, 0x20))},
        {ID_VIEW_APPLOOK_OFF_2010_SILVER, Scheme(QColor(0xE9, 0xEC, 0xEE), white, black, QColor(0x5B, 0x6E, 0x82))},
        {ID_VIEW_APPLOOK_WINDOWS_7, Scheme(QColor(0xDA, 0xE6, 0xF4), white, black, QColor(0x33, 0x99, 0xFF))},
        {ID_VIEW_APPLOOK_OFF_2013_WHITE, Scheme(QColor(0xFF, 0xFF, 0xFF), white, black, QColor(0x21, 0x73, 0xB8))},
        {ID_VIEW_APPLOOK_OFF_2013_GRAY, Scheme(QColor(0xF3, 0xF3, 0xF3), white, black, QColor(0x21, 0x73, 0xB8))},
        {ID_VIEW_APPLOOK_OFF_2013_DARK_GRAY, Scheme(QColor(0xDE, 0xDE, 0xDE), white, black, QColor(0x21, 0x73, 0xB8))},
        {ID_VIEW_APPLOOK_OFF_2016_COLORFUL, Scheme(QColor(0xE6, 0xE6, 0xE6), white, black, QColor(0x2B, 0x57, 0x9A))},
        {ID_VIEW_APPLOOK_OFF_2016_DARK_GRAY,
         Scheme(QColor(0x66, 0x66, 0x66), QColor(0xD4, 0xD4, 0xD4), white, QColor(0x2B, 0x57, 0x9A))},
        {ID_VIEW_APPLOOK_OFF_2016_WHITE, Scheme(QColor(0xF7, 0xF7, 0xF7), white, black, QColor(0x2B, 0x57, 0x9A))},
        {ID_VIEW_APPLOOK_OFF_2016_BLACK, Scheme(QColor(0x26, 0x26, 0x26), QColor(0x36, 0x36, 0x36),
                                                QColor(0xF0, 0xF0, 0xF0), QColor(0x2B, 0x57, 0x9A))},
    };
    return looks;
}

void SetDisplayEffects(bool on)
{
    // Qt keeps these flags for the whole application, so they also affect menus that already
    // exist.
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, on);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, on);
}

void UseCjkFont()
{
    // The first installed family in this order becomes the 10-point application font. If none is
    // installed, the font stays as it was.
    for (const char *family : {"Noto Sans CJK SC", "Noto Sans CJK", "WenQuanYi Micro Hei"}) {
        if (QFontDatabase::hasFamily(family)) {
            QFont font(family);
            font.setPointSize(10);
            QApplication::setFont(font);
            return;
        }
    }
}

} // namespace qel::desktop::ui
