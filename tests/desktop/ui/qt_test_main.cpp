// GoogleTest inside a QApplication on the offscreen platform, with the
// settings store, secret key and runtime folder in a folder of the run.
#include "desktop/ui/shell/Looks.h"
#include "desktop/ui/shell/QtTexts.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>

// The program whose widgets are tested.
#ifndef QEL_TEST_PROGRAM
#define QEL_TEST_PROGRAM "VelinMSignTool"
#define QEL_TEST_TITLE "电子签章客户端"
#endif

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qel::test::TempDir home;
    const std::filesystem::path runtime = home.path() / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("QEL_SETTINGS_FILE", home.file("settings.ini").c_str(), 1);
    setenv("QEL_SECRET_KEY_FILE", home.file("secret.key").c_str(), 1);
    setenv("QEL_RUNTIME_DIR", runtime.c_str(), 1);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QEL_TEST_PROGRAM);
    QApplication::setApplicationDisplayName(QEL_TEST_TITLE);
    qel::desktop::ui::UseCjkFont();
    qel::desktop::ui::UseChineseQtTexts(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
