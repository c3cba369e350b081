// "自动化签章": a signing template put on every PDF of an input folder, the
// signed files written to an output folder. The three paths are kept under
// the client's settings key "Template".
#ifndef QEL_DESKTOP_UI_TEMPLATE_SIGN_DIALOG_H
#define QEL_DESKTOP_UI_TEMPLATE_SIGN_DIALOG_H

#include "BatchDialog.h"
#include "desktop/logic/batch/BatchTemplateSigner.h"
#include "desktop/logic/settings/SettingsKey.h"

namespace qel::desktop::ui {

class TemplateSignDialog : public BatchDialog {
    Q_OBJECT
public:
    TemplateSignDialog(BatchKeys &keys, const SettingsKey &client_key, Prompter &prompter, FileChooser &chooser,
                       QString caption, QWidget *parent = nullptr, int tick_ms = kTickMs);

    QLineEdit *TemplatePath() const { return template_; }
    QLineEdit *InputFolder() const { return input_; }
    QLineEdit *OutputFolder() const { return output_; }

    // The "..." of the template: a template that loads goes into the field,
    // otherwise the field is emptied and the reason shown.
    void ChooseTemplate();

protected:
    BatchRun &Run() override { return signer_; }
    QString Begin() override;
    void AfterRun(bool completed) override;

private:
    BatchKeys &keys_;
    SettingsKey settings_;
    BatchTemplateSigner signer_;
    QLineEdit *template_;
    QLineEdit *input_;
    QLineEdit *output_;
};

} // namespace qel::desktop::ui

#endif
