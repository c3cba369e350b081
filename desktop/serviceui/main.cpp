// qelServiceUI: installs, starts, stops and removes the services listed in
// "qelServiceUI.cfg" beside the program by running each service's program.
#include "desktop/ui/shell/Looks.h"
#include "desktop/ui/shell/QtTexts.h"
#include "desktop/ui/dialogs/Prompter.h"
#include "ServiceControlDialog.h"

#include <QApplication>

#include <filesystem>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("qelServiceUI");
    QApplication::setApplicationVersion(QEL_SERVICE_UI_VERSION);
    qel::desktop::ui::UseCjkFont();
    qel::desktop::ui::UseChineseQtTexts(app);

    const std::filesystem::path folder = QCoreApplication::applicationDirPath().toStdString();
    qel::desktop::ui::MessageBoxPrompter prompter;
    qel::desktop::ui::ServiceControlDialog dialog(qel::desktop::ReadServiceList(folder / "qelServiceUI.cfg"), prompter);
    dialog.Refresh();
    dialog.exec();
    return 0;
}
