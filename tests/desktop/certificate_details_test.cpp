/*
 * Checks the helpers that turn seal and certificate data into display text: filing-status
 * messages, organisation codes and holder names cut from subjects, key-usage names, hex dumps,
 * algorithm labels and the certificate serial. Most tests feed table rows to one free function and
 * stream the input on failure, so the broken row can be found. The serial test issues a
 * certificate through the seal kit's TrustChain, so the fallback path must parse DER rather than
 * read a prepared field.
 */
#include "desktop/logic/seals/CertificateDetails.h"
#include "tests/seal/kit/SealKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

using namespace qel::desktop;

// Negative statuses each give a fixed two-line error text. At status 200 the second field picks
// the first line. The second line is a fixed text when the third field is 1, and a fixed text for
// the message "success". For any other message it is the message itself, so an empty message
// leaves an empty second line after the CRLF.
TEST(CertificateDetails, FilingStatusTexts)
{
    struct Case {
        FilingAnswer answer;
        const char *text;
    } cases[] = {
        {{-404, false, 0, ""}, "服务器接口异常\r\n查询备案信息失败，请重试..."},
        {{-101, false, 0, ""}, "服务器连接超时\r\n获取用户授权失败，请重试..."},
        {{-102, false, 0, ""}, "服务器连接超时\r\n查询备案信息失败，请重试..."},
        {{200, true, 1, "ok"}, "印章已备案\r\n状态正常"},
        {{200, true, 0, "success"}, "印章已备案\r\n公司状态异常"},
        {{200, false, 1, ""}, "印章未备案\r\n状态正常"},
        {{200, true, 0, "印章已注销"}, "印章已备案\r\n印章已注销"},
        {{200, false, 0, ""}, "印章未备案\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FilingStatusText(c.answer), c.text) << c.answer.status << " " << c.answer.message;
}

// The code is up to 18 characters after "o=", and commas are taken in when fewer remain, as
// "913700,c=CN" shows. The holder runs from there to the next comma or the end. Without "o=" both
// are empty.
TEST(CertificateDetails, NamesAndCodesComeFromTheSubject)
{
    struct Case {
        const char *subject;
        const char *code, *holder;
    } cases[] = {
        {"cn=张三,o=91370000MA3C5XYZ1K某某科技有限公司,c=CN", "91370000MA3C5XYZ1K", "某某科技有限公司"},
        {"cn=张三,o=91370000MA3C5XYZ1K某某科技有限公司", "91370000MA3C5XYZ1K", "某某科技有限公司"},
        {"cn=李四,o=913700,c=CN", "913700,c=CN", ""},
        {"cn=no organisation,c=CN", "", ""},
        {"", "", ""},
        // A code of wide characters is counted in characters.
        {"o=一二三四五六七八九十一二三四五六七八名称", "一二三四五六七八九十一二三四五六七八", "名称"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OrganisationCode(c.subject), c.code) << c.subject;
        EXPECT_EQ(SealHolderName(c.subject), c.holder) << c.subject;
    }

    // Here the holder is the CN value up to the next '/' or comma, or the end; a subject without
    // CN gives an empty name.
    struct Pkcs7Case {
        const char *subject, *holder;
    } pkcs7[] = {
        {"C=CN, O=Org, CN=Wang Wu/UID=12345, OU=x", "Wang Wu"},
        {"C=CN, CN=Wang Wu, O=Org", "Wang Wu"},
        {"C=CN, CN=Wang Wu", "Wang Wu"},
        {"C=CN, O=Org", ""},
    };
    for (const Pkcs7Case &c : pkcs7)
        EXPECT_EQ(Pkcs7HolderName(c.subject), c.holder) << c.subject;
}

// The first content byte counts unused bits. Names come from the first value byte, top bit first,
// and bits in the unused tail are skipped. The byte follows as upper-case hex without a leading
// zero, so {0x01, 0x06} names bits 0x04 and 0x02 and ends "(6)". Empty content, or the count byte
// alone, gives empty text.
TEST(CertificateDetails, KeyUsageNamesTheBitsTheBitStringHolds)
{
    struct Case {
        std::vector<unsigned char> content; // unused-bits count, then the value bytes
        const char *names;
    } cases[] = {
        {{0x07, 0x80}, "签名事务(80)"},
        {{0x06, 0xC0}, "签名事务,抗抵赖服务(C0)"},
        {{0x00, 0xFF},
         "签名事务,抗抵赖服务,密钥加密,用户数据加密,密钥协商,CA证书签名,吊销列表(CRL)签名,密钥仅加密数据(FF)"},
        {{0x01, 0x06}, "CA证书签名,吊销列表(CRL)签名(6)"},
        // A bit in the unused tail is not named; the byte is shown as it is.
        {{0x07, 0x40}, "(40)"},
        {{0x07, 0x00 | 0x80 | 0x01}, "签名事务(81)"},
        // A second value byte (decipherOnly) adds no name.
        {{0x07, 0x80, 0x80}, "签名事务(80)"},
        {{0x00, 0x00}, "(0)"},
        {{}, ""},
        {{0x07}, ""},
    };
    for (const Case &c : cases) {
        CertInfo record{};
        // The bytes go to the tail of the zero-filled keyUsage array, with keyUsageLength counting
        // them; that is where KeyUsageNames is expected to find them.
        std::copy(c.content.begin(), c.content.end(), std::end(record.keyUsage) - c.content.size());
        record.keyUsageLength = static_cast<int>(c.content.size());
        EXPECT_EQ(KeyUsageNames(record), c.names) << record.keyUsageLength;
    }
}

// HexDump joins upper-case two-digit pairs with single spaces. AlgorithmLabel puts a known OID's
// name before the OID in parentheses and returns any other text unchanged, including empty text.
TEST(CertificateDetails, HexDumpsAndAlgorithmLabels)
{
    const unsigned char bytes[] = {0x00, 0x0A, 0xFF};
    EXPECT_EQ(HexDump(bytes, 3), "00 0A FF");
    EXPECT_EQ(HexDump(bytes, 0), "");
    EXPECT_EQ(AlgorithmLabel("1.2.156.10197.1.501"), "基于SM2算法和SM3算法(1.2.156.10197.1.501)");
    EXPECT_EQ(AlgorithmLabel("1.2.840.113549.1.1.5"), "SHA-1 RSA(1.2.840.113549.1.1.5)");
    EXPECT_EQ(AlgorithmLabel("1.2.3"), "1.2.3");
    EXPECT_EQ(AlgorithmLabel(""), "");
}

// A stored serial wins; otherwise the serial is read from the DER in cert. There {0x00, 0x9C,
// 0x42} shows as "9C 42", because the zero that only keeps the integer positive is dropped.
TEST(CertificateDetails, TheSerialNumberIsTakenFromTheCertificateWhenTheRecordHasNone)
{
    qel::kit::TrustChain chain;
    qel::kit::Sm2Key key;
    qel::kit::CertSpec spec;
    spec.serial = {0x00, 0x9C, 0x42};
    const qel::kit::Bytes der = chain.Issue(spec, key);

    KeySealInfo seal;
    EXPECT_EQ(CertificateSerial(seal), "");
    std::copy(der.begin(), der.end(), seal.cert);
    seal.certLen = static_cast<int>(der.size());
    EXPECT_EQ(CertificateSerial(seal), "9C 42");
    seal.certSerial[0] = 0x7E;
    seal.certSerialLen = 1;
    EXPECT_EQ(CertificateSerial(seal), "7E");

    // Bytes that are no certificate give nothing.
    seal.certSerialLen = 0;
    // This replaces the outer SEQUENCE tag, so parsing fails and, with no stored serial, the
    // result is empty.
    seal.cert[0] = 0x05;
    EXPECT_EQ(CertificateSerial(seal), "");
}
