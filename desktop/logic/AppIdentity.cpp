/*
 * Fills in the gateway client's identity: its program and folder name, window title, two settings
 * keys, single-instance name, configuration file and document type.
 */
#include "AppIdentity.h"

namespace desktop {

AppIdentity GatewayClientIdentity()
{
    AppIdentity id;
    id.program = "VelinMSignTool";
    id.title = "电子签章客户端";
    id.clientKey = "SOFTWARE\\qel\\qelseal\\VelinMSignTool\\VelinMSignTool";
    id.frameworkKey = "Software\\qel\\qelSeal\\VelinMSignTool\\VelinMSignTool";
    id.instanceName = "$QEL_VELINM_SIGNTOOL_APP$";
    id.configFile = "VelinMSignTool.cfg";
    id.documentType = "VelinMSignTool.Document";
    return id;
}

} // namespace desktop
