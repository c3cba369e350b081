// The client's command line, taken from argv as the starter passed it (never
// a joined text split at blanks, so paths with blanks stay whole).
#ifndef QEL_DESKTOP_COMMAND_LINE_H
#define QEL_DESKTOP_COMMAND_LINE_H

#include <string>

namespace qel::desktop {

struct CommandLine {
    // Three or more arguments: {job file, gateway address, port [, look flag]},
    // as the document service starts the client for a signing job.
    bool jobMode = false;
    std::string jobFile;
    std::string gatewayAddr;
    int gatewayPort = 0;
    // A non-zero fourth argument turns two display effects off.
    int lookFlag = 0;
    // One argument: a document to open, as the desktop's open command passes it.
    std::string documentPath;
};

CommandLine ParseCommandLine(int argc, const char *const *argv);

} // namespace qel::desktop

#endif
