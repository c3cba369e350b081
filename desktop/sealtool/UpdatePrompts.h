// The update check's questions and notes as message boxes, and its download
// page handed to the user's browser.
#ifndef QEL_DESKTOP_UI_UPDATE_PROMPTS_H
#define QEL_DESKTOP_UI_UPDATE_PROMPTS_H

#include "desktop/ui/dialogs/Prompter.h"
#include "UpdateCheck.h"

class QWidget;

namespace qel::desktop::ui {

class PrompterUpdatePrompts : public UpdatePrompts {
public:
    PrompterUpdatePrompts(Prompter &prompter, QWidget *parent) : prompter_(prompter), parent_(parent) {}

    bool AskDownload(const std::string &version) override;
    void TellBusy() override;
    void TellNewest() override;
    void OpenPage(const std::string &address) override;

private:
    Prompter &prompter_;
    QWidget *parent_;
};

} // namespace qel::desktop::ui

#endif
