/*
 * Builds the template-signing form on BatchDialog's rows and fills its three paths from the
 * settings key. On Begin it stores them back and starts the template signer, whose run BatchDialog
 * drives through Run. ChooseTemplate loads a template before accepting its path, and AfterRun
 * warns when a completed run has failures.
 */
#include "TemplateSignDialog.h"

#include <QFormLayout>

namespace qel::desktop::ui {

TemplateSignDialog::TemplateSignDialog(BatchKeys &keys, const SettingsKey &client_key, Prompter &prompter,
                                       FileChooser &chooser, QString caption, QWidget *parent, int tick_ms)
    : BatchDialog(prompter, chooser, std::move(caption), tick_ms, parent), keys_(keys),
      settings_(client_key.Subkey("Template")), signer_(keys, *this)
{
    setObjectName("TemplateSignDialog");
    setWindowTitle("自动化签章");
    auto *form = new QFormLayout;
    template_ = AddPathRow(form, "签章模板：", "TemplatePath", [this](QLineEdit *) { ChooseTemplate(); });
    input_ = AddFolderRow(form, "输入路径：", "InputFolder", "选择需要使用模板签章的文件目录：");
    output_ = AddFolderRow(form, "输出路径：", "OutputFolder", "签章文件输出目录：");
    Arrange(form, "使用模板对输入路径下的文件作签章操作，签章完成后保存到输出路径中");

    // An unset value shows as an empty field.
    template_->setText(QString::fromStdString(settings_.Read("Template").value_or("")));
    input_->setText(QString::fromStdString(settings_.Read("Input").value_or("")));
    output_->setText(QString::fromStdString(settings_.Read("Output").value_or("")));
}

void TemplateSignDialog::ChooseTemplate()
{
    // An empty path means the chooser was cancelled, so the field keeps its text.
    const QString path = chooser_.OpenFile(this, "选择签章模板", template_->text(), "模板文件(*.template)");
    if (path.isEmpty())
        return;
    // LoadTemplate is given a test of whether a named key is unlocked in keys_.
    const LoadedTemplate loaded =
        LoadTemplate(path.toStdString(), [this](std::string_view name) { return keys_.IsUnlocked(name); });
    if (loaded.error == TemplateError::none) {
        template_->setText(path);
        return;
    }
    template_->clear();
    Tell(QString::fromStdString(TemplateErrorText(loaded.error)));
}

QString TemplateSignDialog::Begin()
{
    const std::string path = template_->text().toStdString();
    const std::string input = input_->text().toStdString();
    const std::string output = output_->text().toStdString();
    // The paths are written before the start, so they are remembered whatever Start returns.
    settings_.Write("Template", path);
    settings_.Write("Input", input);
    settings_.Write("Output", output);
    return QString::fromStdString(signer_.Start(path, input, output));
}

void TemplateSignDialog::AfterRun(bool completed)
{
    if (completed && signer_.Failures() > 0)
        Tell("注意：\n有文件签章失败，请重试！！！");
}

} // namespace qel::desktop::ui
