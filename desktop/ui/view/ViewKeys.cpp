/*
 * Maps a Qt key and the text it typed to what the document view does with it. Keys in kKeys take
 * priority over the typed text, a single character below 256 is handed over as itself, and every
 * other key is ignored.
 */
#include "ViewKeys.h"

#include <Qt>

namespace qel::desktop::ui {

namespace {
constexpr int kVirtualKeyBase = 256;
constexpr int kNoCode = -1;

struct KeyRow {
    Qt::Key key;
    int virtualKey; // kNoCode: the view takes the key and does nothing
};

constexpr KeyRow kKeys[] = {
    {Qt::Key_Escape, 0x1B}, {Qt::Key_PageUp, 0x21}, {Qt::Key_PageDown, 0x22}, {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},     {Qt::Key_Right, 0x27},  {Qt::Key_Down, 0x28},     {Qt::Key_F1, kNoCode},
};
} // namespace

ViewKey MapViewKey(int qt_key, const QString &text)
{
    for (const KeyRow &row : kKeys) {
        if (row.key == qt_key)
            return row.virtualKey == kNoCode ? ViewKey{ViewKey::none}
                                             : ViewKey{ViewKey::viewer, kVirtualKeyBase + row.virtualKey};
    }
    // Key_Left becomes 256 + 0x25 = 293, and Key_F1 gives none. An 'a' typed on a key not in the
    // table gives 97. Text of two characters, or a character of 256 or above, is ignored.
    if (text.size() == 1 && text[0].unicode() < kVirtualKeyBase)
        return {ViewKey::viewer, text[0].unicode()};
    return {ViewKey::ignore};
}

} // namespace qel::desktop::ui
