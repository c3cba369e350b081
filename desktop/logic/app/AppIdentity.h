// The names that set one desktop program apart from its sibling built from
// the same sources: title, settings keys, instance name, files.
#ifndef QEL_DESKTOP_APP_IDENTITY_H
#define QEL_DESKTOP_APP_IDENTITY_H

#include <string>

namespace qel::desktop {

enum class ProgramKind { gatewayClient, sealTool };

struct AppIdentity {
    ProgramKind kind = ProgramKind::gatewayClient;
    std::string program;      // executable and private-folder name
    std::string title;        // main window caption and message box caption
    std::string clientKey;    // the program's own settings key
    std::string frameworkKey; // recent files and window layout
    std::string instanceName; // single-instance name; empty: no such rule
    std::string configFile;   // JSON configuration beside the program
    std::string documentType; // desktop document type identifier
};

// VelinMSignTool, the gateway signing client.
AppIdentity GatewayClientIdentity();
// qelSignTool, the seal signing tool: no settings of its own beyond the
// framework's, no single-instance rule.
AppIdentity SealToolIdentity();

} // namespace qel::desktop

#endif
