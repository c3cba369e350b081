// "自动化验章": every PDF of an input folder verified, one JSON result file
// per PDF in an output folder. The two folders are kept under the client's
// settings key "AutoVerify".
#ifndef QEL_DESKTOP_UI_AUTO_VERIFY_DIALOG_H
#define QEL_DESKTOP_UI_AUTO_VERIFY_DIALOG_H

#include "BatchDialog.h"
#include "desktop/logic/batch/BatchVerifier.h"
#include "desktop/logic/settings/SettingsKey.h"

namespace qel::desktop::ui {

class AutoVerifyDialog : public BatchDialog {
    Q_OBJECT
public:
    AutoVerifyDialog(BatchKeys &keys, const SettingsKey &client_key, Prompter &prompter, FileChooser &chooser,
                     QString caption, QWidget *parent = nullptr, int tick_ms = kTickMs);

    QLineEdit *InputFolder() const { return input_; }
    QLineEdit *OutputFolder() const { return output_; }

protected:
    BatchRun &Run() override { return verifier_; }
    QString Begin() override;

private:
    SettingsKey settings_;
    BatchVerifier verifier_;
    QLineEdit *input_;
    QLineEdit *output_;
};

} // namespace qel::desktop::ui

#endif
