#include "SignatureProperties.h"

#include "SignatureCheck.h"
#include "desktop/logic/text/SignDate.h"
#include "wire/Utf8Text.h"

namespace qel::desktop {

namespace {
// The texts follow the marks.
std::string Validity(const verify_result &r)
{
    switch (MarkOf(r)) {
    case SignatureMark::good:
        return "有效";
    case SignatureMark::changed:
        return "有效，但文件有修改";
    case SignatureMark::issuerUnknown:
        return r.cert_result == kResultSelfSigned ? "自签名有效性未知" : "颁发机构未知";
    case SignatureMark::invalid:
        break;
    }
    return "无效";
}
} // namespace

SignatureProperties DescribeVerifyResult(const verify_result *result)
{
    if (!result)
        return {};
    SignatureProperties p;
    p.validity = Validity(*result);
    p.signer = wire::field_text(result->cn);
    p.reason = wire::field_text(result->reason);
    p.time = FormatSignDate(wire::field_text(result->m));
    p.location = wire::field_text(result->location);
    // The certificate's verdict has its own line: only the document's own
    // changes make it "modified".
    p.modified = result->changed ? "被修改" : "否";
    return p;
}

} // namespace qel::desktop
