/*
 * Builds one QAction per command of a table and routes each trigger to a handler given later
 * through SetHandler; Refresh asks each route's state function for enabled and checked, after a
 * trigger, after a new handler and on a timer. Actions without a route stay disabled. Actions are
 * found by numeric id or by object name, which is the command's name from the table.
 */
#include "CommandSet.h"

#include <QApplication>

namespace qel::desktop::ui {

namespace {
// A style icon that comes only smaller than a large button gets a copy
// scaled up to it, so it stands as large as its neighbours.
QIcon CommandIcon(QStyle::StandardPixmap which)
{
    QIcon icon = QApplication::style()->standardIcon(which);
    const QSize large(kLargeIconSize, kLargeIconSize);
    // actualSize gives the largest size the icon has up to the requested one; below kLargeIconSize
    // a scaled pixmap is added beside the originals.
    if (!icon.isNull() && icon.actualSize(large).width() < kLargeIconSize)
        icon.addPixmap(icon.pixmap(large).scaled(large, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return icon;
}
} // namespace

const std::vector<CommandInfo> &GatewayClientCommands()
{
    using S = QStyle;
    // Built on the first call and shared by every caller; each entry gives the id, the object
    // name, the label, whether the action is checkable and the style icon, and the table order is
    // the order in which actions are created.
    static const std::vector<CommandInfo> commands = {
        {ID_FILE_NEW, "ID_FILE_NEW", "新建", false, S::SP_FileIcon},
        {ID_FILE_OPEN, "ID_FILE_OPEN", "打开", false, S::SP_DialogOpenButton},
        {ID_FILE_CLOSE, "ID_FILE_CLOSE", "关闭", false, S::SP_DialogCloseButton},
        {ID_FILE_SAVE, "ID_FILE_SAVE", "保存", false, S::SP_DialogSaveButton},
        {ID_FILE_SAVE_AS, "ID_FILE_SAVE_AS", "另存为...", false, S::SP_DialogSaveButton},
        {ID_FILE_PRINT, "ID_FILE_PRINT", "打印", false, S::SP_ComputerIcon},
        {ID_FILE_PRINT_DIRECT, "ID_FILE_PRINT_DIRECT", "直接打印", false, S::SP_ComputerIcon},
        {ID_FILE_PRINT_PREVIEW, "ID_FILE_PRINT_PREVIEW", "打印预览", false, S::SP_FileDialogContentsView},
        {ID_EDIT_UNDO, "ID_EDIT_UNDO", "撤销", false, S::SP_ArrowBack},
        {ID_APP_EXIT, "ID_APP_EXIT", "退出", false, S::SP_DialogCloseButton},
        {ID_APP_ABOUT, "ID_APP_ABOUT", "关于", false, S::SP_MessageBoxInformation},
        {ID_TOOLS_OPTIONS, "ID_TOOLS_OPTIONS", "Options", false, S::SP_FileDialogDetailedView},
        {ID_VIEW_APPLOOK_OFF_2007_BLUE, "ID_VIEW_APPLOOK_OFF_2007_BLUE", "Office 2007 (蓝色)", true},
        {ID_VIEW_APPLOOK_OFF_2007_BLACK, "ID_VIEW_APPLOOK_OFF_2007_BLACK", "Office 2007 (黑色)", true},
        {ID_VIEW_APPLOOK_OFF_2007_SILVER, "ID_VIEW_APPLOOK_OFF_2007_SILVER", "Office 2007 (银色)", true},
        {ID_VIEW_APPLOOK_OFF_2007_AQUA, "ID_VIEW_APPLOOK_OFF_2007_AQUA", "Office 2007 (水绿色)", true},
        {ID_VIEW_APPLOOK_OFF_2010_BLUE, "ID_VIEW_APPLOOK_OFF_2010_BLUE", "Office 2010 (蓝色)", true},
        {ID_VIEW_APPLOOK_OFF_2010_BLACK, "ID_VIEW_APPLOOK_OFF_2010_BLACK", "Office 2010 (黑色)", true},
        {ID_VIEW_APPLOOK_OFF_2010_SILVER, "ID_VIEW_APPLOOK_OFF_2010_SILVER", "Office 2010 (银色)", true},
        {ID_VIEW_APPLOOK_WINDOWS_7, "ID_VIEW_APPLOOK_WINDOWS_7", "Windows 7/8 (景观)", true},
        {ID_VIEW_APPLOOK_OFF_2013_WHITE, "ID_VIEW_APPLOOK_OFF_2013_WHITE", "Office 2013 (白色)", true},
        {ID_VIEW_APPLOOK_OFF_2013_GRAY, "ID_VIEW_APPLOOK_OFF_2013_GRAY", "Office 2013 (浅灰色)", true},
        {ID_VIEW_APPLOOK_OFF_2013_DARK_GRAY, "ID_VIEW_APPLOOK_OFF_2013_DARK_GRAY", "Office 2013 (深灰色)", true},
        {ID_VIEW_APPLOOK_OFF_2016_COLORFUL, "ID_VIEW_APPLOOK_OFF_2016_COLORFUL", "Office 2016 (彩色)", true},
        {ID_VIEW_APPLOOK_OFF_2016_DARK_GRAY, "ID_VIEW_APPLOOK_OFF_2016_DARK_GRAY", "Office 2016 (深灰色)", true},
        {ID_VIEW_APPLOOK_OFF_2016_WHITE, "ID_VIEW_APPLOOK_OFF_2016_WHITE", "Office 2016 (白色)", true},
        {ID_VIEW_APPLOOK_OFF_2016_BLACK, "ID_VIEW_APPLOOK_OFF_2016_BLACK", "Office 2016 (黑色)", true},
        {ID_VIEW_ESEAL, "ID_VIEW_ESEAL", "我的", true, S::SP_DirHomeIcon},
        {ID_MOD_PIN, "ID_MOD_PIN", "修改密码", false, S::SP_BrowserReload},
        {ID_SHOW_UKEY_CERT, "ID_SHOW_UKEY_CERT", "显示证书", false, S::SP_FileDialogInfoView},
        {ID_ESEAL_ADD, "ID_ESEAL_ADD", "添加电子印章", false, S::SP_FileDialogNewFolder},
        {IDC_ESEAL_REMOVE, "IDC_ESEAL_REMOVE", "从列表中移除", false, S::SP_TrashIcon},
        {IDC_SETUP, "IDC_SETUP", "设置", false, S::SP_FileDialogDetailedView},
        {IDC_SIGN_BROWSE, "IDC_SIGN_BROWSE", "浏览", true, S::SP_FileDialogListView},
        {IDC_SIGN_SELECT, "IDC_SIGN_SELECT", "选择", true, S::SP_FileDialogDetailedView},
        {IDC_PREVIEW_MULTIPAGE, "IDC_PREVIEW_MULTIPAGE", "多页浏览", false, S::SP_FileDialogContentsView},
        {IDC_SIGN_STD, "IDC_SIGN_STD", "签章", true, S::SP_DialogApplyButton},
        {IDC_SIGN_ACROSS, "IDC_SIGN_ACROSS", "骑缝章", true, S::SP_FileLinkIcon},
        {IDC_SIGN_TIMESTAMP, "IDC_SIGN_TIMESTAMP", "时间戳", false, S::SP_DriveHDIcon},
        {IDC_SIGN_VERIFY, "IDC_SIGN_VERIFY", "验章", true, S::SP_DialogYesButton},
        {IDC_SIGN_VERIFY_ALL, "IDC_SIGN_VERIFY_ALL", "验证所有签章", false, S::SP_DialogYesButton},
        {IDC_SHOW_SIGN_CERT, "IDC_SHOW_SIGN_CERT", "显示此签章证书", false, S::SP_FileDialogInfoView},
        {IDC_SIGN_CLEAR, "IDC_SIGN_CLEAR", "清除", true, S::SP_DialogDiscardButton},
        {IDC_PAGE_FIRST, "IDC_PAGE_FIRST", "第一页", false, S::SP_MediaSkipBackward},
        {IDC_PAGE_PREV, "IDC_PAGE_PREV", "上一页", false, S::SP_MediaSeekBackward},
        {IDC_PAGE_NEXT, "IDC_PAGE_NEXT", "下一页", false, S::SP_MediaSeekForward},
        {IDC_PAGE_LAST, "IDC_PAGE_LAST", "最终页", false, S::SP_MediaSkipForward},
        {IDC_TO_PAGE, "IDC_TO_PAGE", "页码"},
        {ID_VIEW_SIGNATURE, "ID_VIEW_SIGNATURE", "签章窗口", true},
        {ID_VIEW_PROPERTIES, "ID_VIEW_PROPERTIES", "属性窗口", true},
        {ID_VIEW_STATUS_BAR, "ID_VIEW_STATUS_BAR", "状态栏", true},
        {IDC_VIEW_ZOOM_IN, "IDC_VIEW_ZOOM_IN", "放大", false, S::SP_ArrowUp},
        {IDC_VIEW_ZOOM_100, "IDC_VIEW_ZOOM_100", "100%", false, S::SP_DesktopIcon},
        {IDC_VIEW_ZOOM_OUT, "IDC_VIEW_ZOOM_OUT", "缩小", false, S::SP_ArrowDown},
        {IDC_VIEW_ZOOM_ONE_PAGE, "IDC_VIEW_ZOOM_ONE_PAGE", "单页", false, S::SP_FileIcon},
        {IDC_VIEW_ZOOM_PAGE_WIDTH, "IDC_VIEW_ZOOM_PAGE_WIDTH", "页宽", false, S::SP_ToolBarHorizontalExtensionButton},
        {IDC_ROTATION_CLOCKWISE, "IDC_ROTATION_CLOCKWISE", "顺时针旋转", false, S::SP_BrowserReload},
        {IDC_ROTATION_COUNTERCLOCKWISE, "IDC_ROTATION_COUNTERCLOCKWISE", "逆时针旋转", false, S::SP_ArrowBack},
        {IDC_SNAPSHOT, "IDC_SNAPSHOT", "快照", true, S::SP_DesktopIcon},
        {IDC_EXPORT, "IDC_EXPORT", "页面存为图像", false, S::SP_DialogSaveButton},
        {IDC_STANDARDIZATION, "IDC_STANDARDIZATION", "标准化处理", false, S::SP_DialogResetButton},
        {IDC_FIND_PREV, "IDC_FIND_PREV", "上一个", false, S::SP_ArrowLeft},
        {IDC_FIND_TEXT, "IDC_FIND_TEXT", "查找"},
        {IDC_FIND_NEXT, "IDC_FIND_NEXT", "下一个", false, S::SP_ArrowRight},
        {IDC_IMAGE_ANNOT, "IDC_IMAGE_ANNOT", "图片批注", false, S::SP_FileDialogNewFolder},
        {IDC_TEXT_ANNOT, "IDC_TEXT_ANNOT", "批注", false, S::SP_FileDialogDetailedView},
        {IDC_TEMPLATE_SIGN, "IDC_TEMPLATE_SIGN", "自动化签章"},
        {IDC_AUTO_VERIFY, "IDC_AUTO_VERIFY", "自动化验章"},
        {IDC_SIGN_TEMPLATE, "IDC_SIGN_TEMPLATE", "签章模板"},
    };
    return commands;
}

CommandSet::CommandSet(const std::vector<CommandInfo> &commands, QObject *parent) : QObject(parent)
{
    for (const CommandInfo &info : commands) {
        // Each action is owned by this set.
        auto *action = new QAction(QString::fromUtf8(info.label), this);
        action->setObjectName(QString::fromLatin1(info.name));
        action->setData(info.id);
        action->setCheckable(info.checkable);
        // Disabled until a handler is set and Refresh enables it.
        action->setEnabled(false);
        // SP_CustomBase marks an entry that takes no style icon.
        if (info.icon != QStyle::SP_CustomBase)
            action->setIcon(CommandIcon(info.icon));
        const int id = info.id;
        // The route is looked up at trigger time, so a handler set after construction, or replaced
        // later, is still found.
        connect(action, &QAction::triggered, this, [this, id] {
            const auto route = routes_.constFind(id);
            if (route != routes_.constEnd() && route->handler)
                route->handler();
            // Refreshing after the handler lets enabled and checked states follow what it changed
            // at once rather than on the next tick.
            Refresh();
        });
        // A duplicate id or name in the table makes the later action replace the earlier one in
        // the lookup, though both actions exist.
        byId_.insert(info.id, action);
        byName_.insert(action->objectName(), action);
    }
    connect(&refresh_, &QTimer::timeout, this, &CommandSet::Refresh);
    // Every 250 ms states are read again, so they follow changes no trigger made.
    SetRefreshInterval(250);
}

QAction *CommandSet::Action(int id) const
{
    // Null for an id that is not in the table.
    return byId_.value(id);
}

QAction *CommandSet::Action(const QString &name) const
{
    return byName_.value(name);
}

void CommandSet::SetHandler(CommandId id, std::function<void()> handler, std::function<CommandState()> state)
{
    // A second handler for the same id replaces the first.
    routes_.insert(id, Route{std::move(handler), std::move(state)});
    // Refreshed at once so the new route's state shows without waiting for the timer.
    Refresh();
}

void CommandSet::Trigger(CommandId id)
{
    // Commands that are unknown or disabled are not run from code either.
    if (QAction *action = Action(id); action && action->isEnabled())
        action->trigger();
}

void CommandSet::Refresh()
{
    for (auto it = byId_.constBegin(); it != byId_.constEnd(); ++it) {
        const auto route = routes_.constFind(it.key());
        QAction *action = it.value();
        // No route or an empty handler disables the action whatever it showed before.
        if (route == routes_.constEnd() || !route->handler) {
            action->setEnabled(false);
            continue;
        }
        // Without a state function the action takes CommandState's defaults.
        const CommandState state = route->state ? route->state() : CommandState{};
        action->setEnabled(state.enabled);
        // Checked state is set only on checkable actions.
        if (action->isCheckable())
            action->setChecked(state.checked);
    }
}

void CommandSet::SetRefreshInterval(int interval_ms)
{
    // Zero or less stops the timer; states then change only on triggers and SetHandler.
    if (interval_ms > 0)
        refresh_.start(interval_ms);
    else
        refresh_.stop();
}

} // namespace qel::desktop::ui
