/*
 * A batch dialog that verifies the files of one folder into another. Both folder rows are
 * prefilled from the "AutoVerify" subkey. Begin saves the two entries and starts the verifier; a
 * non-empty string it returns is a refusal that the base dialog shows.
 */
#include "AutoVerifyDialog.h"

#include <QFormLayout>

namespace qel::desktop::ui {

AutoVerifyDialog::AutoVerifyDialog(BatchKeys &keys, const SettingsKey &client_key, Prompter &prompter,
                                   FileChooser &chooser, QString caption, QWidget *parent, int tick_ms)
    : BatchDialog(prompter, chooser, std::move(caption), tick_ms, parent), settings_(client_key.Subkey("AutoVerify")),
      verifier_(keys, *this)
{
    setObjectName("AutoVerifyDialog");
    setWindowTitle("自动化验章");
    auto *form = new QFormLayout;
    input_ = AddFolderRow(form, "输入路径：", "InputFolder", "选择需要验章的文件目录：");
    output_ = AddFolderRow(form, "输出路径：", "OutputFolder", "验章结果输出目录：");
    Arrange(form, "对输入路径下的文件作验章操作，验章结果保存到输出路径中");
    // A missing stored value leaves the field empty.
    input_->setText(QString::fromStdString(settings_.Read("Input").value_or("")));
    output_->setText(QString::fromStdString(settings_.Read("Output").value_or("")));
}

QString AutoVerifyDialog::Begin()
{
    const std::string input = input_->text().toStdString();
    const std::string output = output_->text().toStdString();
    // Both folders are saved before Start, so they are remembered even when the run is refused.
    settings_.Write("Input", input);
    settings_.Write("Output", output);
    return QString::fromStdString(verifier_.Start(input, output));
}

} // namespace qel::desktop::ui
