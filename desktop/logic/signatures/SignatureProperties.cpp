#include "SignatureProperties.h"

#include "desktop/logic/app/SignDate.h"
#include "desktop/logic/app/Utf8Text.h"

namespace qel::desktop {

namespace {
// Results of the certificate check that have texts of their own.
constexpr int kCertOkay = 0;
constexpr int kCertSelfSigned = 4;
constexpr int kCertNotTrusted = 6;

std::string Validity(const verify_result &r)
{
    if (r.digest_result != 0)
        return "无效";
    switch (r.cert_result) {
    case kCertOkay:
        return r.changed ? "有效，但文件有修改" : "有效";
    case kCertSelfSigned:
        return "自签名有效性未知";
    case kCertNotTrusted:
        return "颁发机构未知";
    default:
        return "无效";
    }
}
} // namespace

SignatureProperties DescribeVerifyResult(const verify_result *result)
{
    if (!result)
        return {};
    SignatureProperties p;
    p.validity = Validity(*result);
    p.signer = FieldText(result->cn);
    p.reason = FieldText(result->reason);
    p.time = FormatSignDate(FieldText(result->m));
    p.location = FieldText(result->location);
    // The certificate's verdict has its own line: only the document's own
    // changes make it "modified".
    p.modified = result->changed ? "被修改" : "否";
    return p;
}

} // namespace qel::desktop
