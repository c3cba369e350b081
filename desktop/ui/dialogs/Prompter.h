// Message boxes as the desktop programs ask them: through this interface, so
// tests answer them from a script instead of a person.
#ifndef QEL_DESKTOP_UI_PROMPTER_H
#define QEL_DESKTOP_UI_PROMPTER_H

#include <QString>

class QWidget;

namespace qel::desktop::ui {

class Prompter {
public:
    enum class Icon { information, warning, question, error };
    enum class Buttons { ok, yesNo, yesNoCancel };
    enum class Answer { ok, yes, no, cancel };

    virtual ~Prompter() = default;
    virtual Answer Ask(QWidget *parent, Icon icon, const QString &caption, const QString &text, Buttons buttons) = 0;

    void Tell(QWidget *parent, Icon icon, const QString &caption, const QString &text)
    {
        Ask(parent, icon, caption, text, Buttons::ok);
    }
};

// Real message boxes.
class MessageBoxPrompter : public Prompter {
public:
    Answer Ask(QWidget *parent, Icon icon, const QString &caption, const QString &text, Buttons buttons) override;
};

} // namespace qel::desktop::ui

#endif
