/*
 * Maps argv to a CommandLine by counting arguments: three or more make a signing job, exactly one
 * is a document path, and none or two leave every field at its default.
 */
#include "CommandLine.h"

#include "desktop/logic/text/LeadingNumber.h"

namespace qel::desktop {

CommandLine ParseCommandLine(int argc, const char *const *argv)
{
    CommandLine line;
    const int arguments = argc > 1 ? argc - 1 : 0;
    if (arguments >= 3) {
        line.jobMode = true;
        line.jobFile = argv[1];
        line.gatewayAddr = argv[2];
        line.gatewayPort = LeadingNumber(argv[3]);
        if (arguments >= 4)
            line.lookFlag = LeadingNumber(argv[4]) != 0 ? 1 : 0;
    } else if (arguments == 1) {
        line.documentPath = argv[1];
    }
    return line;
}

} // namespace qel::desktop
