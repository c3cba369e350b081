// Every command of a desktop program as one QAction, named by its command
// identifier (objectName "IDC_SIGN_STD", data 1053), so menus, the ribbon,
// the status bar and tests all reach the same action. A command without a
// handler is disabled, as in a framework that routes commands.
#ifndef QEL_DESKTOP_UI_COMMAND_SET_H
#define QEL_DESKTOP_UI_COMMAND_SET_H

#include "CommandId.h"

#include <QAction>
#include <QHash>
#include <QObject>
#include <QStyle>
#include <QTimer>

#include <functional>

namespace qel::desktop::ui {

struct CommandInfo {
    CommandId id;
    const char *name;  // objectName of the action
    const char *label; // text in the ribbon
    bool checkable = false;
    QStyle::StandardPixmap icon = QStyle::SP_CustomBase; // SP_CustomBase: no icon
};

// The size at which the ribbon's large buttons show their commands' icons.
constexpr int kLargeIconSize = 32;

// The gateway signing client's commands, in ribbon order (ProgramProfile
// derives the seal tool's).
const std::vector<CommandInfo> &GatewayClientCommands();

struct CommandState {
    bool enabled = true;
    bool checked = false;
};

class CommandSet : public QObject {
    Q_OBJECT
public:
    CommandSet(const std::vector<CommandInfo> &commands, QObject *parent = nullptr);

    QAction *Action(int id) const;
    QAction *Action(const QString &name) const;

    // The handler runs when the action triggers; the state function, when
    // given, decides enabled and checked at every refresh.
    void SetHandler(CommandId id, std::function<void()> handler, std::function<CommandState()> state = {});
    void Trigger(CommandId id);

    // Refreshes enabled and checked states now; they are also refreshed
    // every interval_ms (the framework's idle update), 0 stops that.
    void Refresh();
    void SetRefreshInterval(int interval_ms);

private:
    struct Route {
        std::function<void()> handler;
        std::function<CommandState()> state;
    };
    QHash<int, QAction *> byId_;
    QHash<QString, QAction *> byName_;
    QHash<int, Route> routes_;
    QTimer refresh_;
};

} // namespace qel::desktop::ui

#endif
