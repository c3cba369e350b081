// The texts the signature property pane shows for a verification result.
#ifndef QEL_DESKTOP_SIGNATURE_PROPERTIES_H
#define QEL_DESKTOP_SIGNATURE_PROPERTIES_H

#include "core/include/signer_params.h"

#include <string>

namespace qel::desktop {

struct SignatureProperties {
    std::string validity; // "签章有效性"
    std::string signer;   // "签章人"
    std::string reason;   // "原因"
    std::string time;     // "时间"
    std::string location; // "位置"
    std::string modified; // "文档是否被修改"
};

// Every text empty for null.
SignatureProperties DescribeVerifyResult(const verify_result *result);

} // namespace qel::desktop

#endif
