/*
 * Shows the update check's question and notes as message boxes through the prompter, all under one
 * caption and parented to the given window, and passes the download page to the desktop's web
 * address opener.
 */
#include "UpdatePrompts.h"

#include "desktop/ui/dialogs/ShellOpen.h"

namespace qel::desktop::ui {

namespace {
const QString kCaption = "版本检查更新";
}

bool PrompterUpdatePrompts::AskDownload(const std::string &version)
{
    const QString text = QString("发现新版本（%1）的盖印通，是否下载更新！").arg(QString::fromStdString(version));
    // Any answer other than yes declines the download.
    return prompter_.Ask(parent_, Prompter::Icon::question, kCaption, text, Prompter::Buttons::yesNo) ==
           Prompter::Answer::yes;
}

void PrompterUpdatePrompts::TellBusy()
{
    prompter_.Tell(parent_, Prompter::Icon::information, kCaption, "服务器繁忙，请稍后再试！");
}

void PrompterUpdatePrompts::TellNewest()
{
    prompter_.Tell(parent_, Prompter::Icon::information, kCaption, "当前程序已经是最新版本！");
}

void PrompterUpdatePrompts::OpenPage(const std::string &address)
{
    OpenWebAddress(QString::fromStdString(address));
}

} // namespace qel::desktop::ui
