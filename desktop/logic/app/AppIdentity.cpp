/*
 * Builds the fixed identities of the two programs built from these sources; any field left unset
 * stays empty or keeps its default.
 */
#include "AppIdentity.h"

namespace qel::desktop {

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

AppIdentity SealToolIdentity()
{
    AppIdentity id;
    // Unlike the gateway client, no clientKey or instanceName is set, so both stay empty.
    id.kind = ProgramKind::sealTool;
    id.program = "qelSignTool";
    id.title = "盖印通";
    id.frameworkKey = "Software\\qel\\qelSeal\\qelSignTool\\qelSignTool";
    id.configFile = "qelSignTool.cfg";
    id.documentType = "qelSignTool.Document";
    return id;
}

} // namespace qel::desktop
