/*
 * Asks for a template path, writes the template through WriteSigningTemplate, and tells the user
 * of each missing picture and of a failed write.
 */
#include "SignTemplateCommand.h"

#include <QDir>

namespace qel::desktop::ui {

bool SaveSigningTemplate(QWidget *parent, FileChooser &chooser, Prompter &prompter, const QString &caption,
                         TemplateSource &source, SealRecordReader &reader, const std::filesystem::path &picture_folder,
                         const QString &start_folder)
{
    const QString path = chooser.SaveFile(parent, "保存签章模板", QDir(start_folder).filePath("新建模板"),
                                          "模板文件(*.template)", "template");
    // An empty path means the user cancelled the file dialog.
    if (path.isEmpty())
        return false;
    const TemplateWrite written = WriteSigningTemplate(source, reader, picture_folder, path.toStdString());
    // One prompt per missing picture and per left-out item: two missing and one left out make
    // three prompts.
    for (size_t i = 0; i < written.missingPictures.size() + written.leftOut.size(); ++i)
        prompter.Tell(parent, Prompter::Icon::information, caption,
                      "未找到图像批注文件，建议在原签章和批注的电脑上执行本操作！");
    if (!written.written)
        prompter.Tell(parent, Prompter::Icon::warning, caption, "签章模板保存失败！");
    return written.written;
}

} // namespace qel::desktop::ui
