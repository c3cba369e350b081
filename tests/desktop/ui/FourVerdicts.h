// The four verdicts of a checked seal signature, each with a mark of its
// own, the same in both programs: valid; valid, the document changed later;
// invalid; made by a signer whose issuer the trust roots do not hold. And a
// signed document made into each: a PDF edited later (an update) or with a
// signed byte changed; an OFD package given a part later or with its
// signature value changed. The issuer's verdict is the signed document
// checked against trust roots that do not hold its issuer.
#pragma once

#include "desktop/logic/signatures/SignatureCheck.h"
#include "tests/core/ofd_sign/ofd_package_check.h"
#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::desktop::test {

struct FourVerdictsCase {
    const char *what;
    SignatureMark mark;
    const char *validity; // the properties' verdict
    const char *advice;   // the verify command's last line, what to do; "" when all is well
};

inline const FourVerdictsCase kFourVerdicts[] = {
    {"valid", SignatureMark::good, "有效", ""},
    {"changed after signing", SignatureMark::changed, "有效，但文件有修改",
     "处理建议：签章只证明签章时的文档内容，请向发送方确认签章后作了哪些修改，或索取签章时的文档。"},
    {"invalid", SignatureMark::invalid, "无效", "处理建议：签章与文档不符，请勿信赖此文档，请向发送方重新索取。"},
    {"issuer unknown", SignatureMark::issuerUnknown, "颁发机构未知",
     "处理建议：请核对签章人是否为您预期的签章人；如是，请联系系统管理员确认是否信任其证书的颁发机构，否则请向发送方确"
     "认。"},
};

// The signed document at signed_path made into the verdict's document at
// out (PDF signed over a page that reads "Hello", or OFD); its path.
inline std::string VerdictDocument(const std::string &signed_path, bool ofd, SignatureMark mark, const std::string &out)
{
    const std::string bytes = qel::test::read_file(signed_path);
    if (ofd) {
        qel::test::OfdFixture package = qel::test::fixture_from(signed_path);
        if (mark == SignatureMark::changed)
            package.set("Doc_0/Extra/notes.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><notes/>");
        for (const std::string &name : qel::test::zip_names(signed_path))
            if (mark == SignatureMark::invalid && name.size() > 15 &&
                name.compare(name.size() - 15, 15, "SignedValue.dat") == 0) {
                std::string value = package.entry(name);
                value.back() = static_cast<char>(value.back() ^ 0x5A);
                package.set(name, value);
            }
        package.write(out);
        return out;
    }
    std::string changed = bytes;
    if (mark == SignatureMark::changed) {
        const auto edited = qel::test::append_increment(qel::test::Bytes(bytes.begin(), bytes.end()), 0);
        changed.assign(edited.begin(), edited.end());
    } else if (mark == SignatureMark::invalid) {
        const size_t at = changed.find("(Hello)");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            changed[at + 1] = 'J';
    }
    qel::test::write_file(out, changed);
    return out;
}

} // namespace qel::desktop::test
