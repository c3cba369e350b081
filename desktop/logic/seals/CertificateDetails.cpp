/*
 * Formats a seal's certificate data for a dialog: hex serials, algorithm labels, key-usage names,
 * and holder names cut from subject strings. It also queries the seal registry through AVO_Do and
 * maps the answer's status to two display lines. Subject parsing counts UTF-8 characters rather
 * than bytes, so the organisation code and the holder name split at the same boundary.
 * QuerySealFiling fills a FilingAnswer that FilingStatusText then reads.
 */
#include "CertificateDetails.h"

#include "clients/avouch/Avouch.h"
#include "clients/avouch/RegistrySettings.h"
#include "wire/Utf8Text.h"

#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace qel::desktop {

namespace {
constexpr size_t kOrganisationCodeLength = 18;
// AVO_Do's message buffer: 512 bytes, at most 510 of them used.
constexpr int kMessageBufferSize = 512;
constexpr int kMessageUsed = 510;
// Failure statuses FilingStatusText recognises; of these, only kStatusNoToken is set in this file,
// when AVO_Do itself returns nonzero.
constexpr int kStatusNoToken = -101;
constexpr int kStatusNoAnswer = -102;
constexpr int kStatusBadAnswer = -404;

// The code's characters, not its bytes: a subject may hold UTF-8.
std::string_view TakeCharacters(std::string_view text, size_t count)
{
    // Advances one code point per step and stops early at the end, so a short text is returned
    // whole.
    size_t at = 0;
    for (size_t i = 0; i < count && at < text.size(); ++i)
        wire::next_code_point(text, &at);
    return text.substr(0, at);
}

std::string_view UpTo(std::string_view text, std::string_view end)
{
    // Without end, find gives npos and the whole text is returned.
    return text.substr(0, text.find(end));
}
} // namespace

std::string HexDump(const unsigned char *bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Two digits per byte plus a blank between bytes: {0x0A, 0xFF} gives "0A FF".
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string AlgorithmLabel(std::string_view algorithm)
{
    if (algorithm == kSm2Sm3Algorithm)
        return "基于SM2算法和SM3算法(1.2.156.10197.1.501)";
    if (algorithm == "1.2.840.113549.1.1.5")
        return "SHA-1 RSA(1.2.840.113549.1.1.5)";
    return std::string(algorithm);
}

std::string KeyUsageNames(const CertInfo &record)
{
    static const char *const names[] = {"签名事务", "抗抵赖服务", "密钥加密",          "用户数据加密",
                                        "密钥协商", "CA证书签名", "吊销列表(CRL)签名", "密钥仅加密数据"};
    // The BIT STRING content is right-aligned: its unused-bits count, then the value bytes.
    const int length = record.keyUsageLength;
    // Needs the unused-bits byte plus at least one value byte, and no more bytes than the field
    // holds.
    if (length < 2 || length > static_cast<int>(sizeof record.keyUsage))
        return {};
    const unsigned char *content = record.keyUsage + sizeof record.keyUsage - length;
    const int unused = content[0] & 7;
    const unsigned char usage = content[1];
    // Only the first value byte is named, so at most 8 bits. For example, length 2, unused 1 and
    // usage 0xC0 give 7 bits and "签名事务,抗抵赖服务(C0)".
    const int bits = std::min(8, (length - 1) * 8 - unused);
    std::string text;
    for (int bit = 0; bit < bits; ++bit) {
        if (usage & (0x80 >> bit)) {
            if (!text.empty())
                text += ',';
            text += names[bit];
        }
    }
    char byte[8];
    std::snprintf(byte, sizeof byte, "(%X)", usage);
    return text + byte;
}

std::string OrganisationCode(std::string_view subject)
{
    // The first case-sensitive "o=" counts; the 18 characters after it are the code.
    const size_t at = subject.find("o=");
    if (at == std::string_view::npos)
        return {};
    return std::string(TakeCharacters(subject.substr(at + 2), kOrganisationCodeLength));
}

std::string SealHolderName(std::string_view subject)
{
    const size_t at = subject.find("o=");
    if (at == std::string_view::npos)
        return {};
    const std::string_view organisation = subject.substr(at + 2);
    const std::string_view code = TakeCharacters(organisation, kOrganisationCodeLength);
    // The holder is what follows the code's characters, up to a comma or the subject's end:
    // "o=<18-character code>Holder,..." gives "Holder".
    return std::string(UpTo(organisation.substr(code.size()), ","));
}

std::string Pkcs7HolderName(std::string_view subject)
{
    const size_t at = subject.find("CN=");
    if (at == std::string_view::npos)
        return {};
    const std::string_view rest = subject.substr(at + 3);
    // "CN=Holder/UID=1,..." gives "Holder"; without "/UID" the name ends at the comma or at the
    // subject's end.
    if (rest.find("/UID") != std::string_view::npos)
        return std::string(UpTo(rest, "/UID"));
    return std::string(UpTo(rest, ","));
}

std::string CertificateSerial(const KeySealInfo &seal)
{
    // The record's own serial wins, capped at its 20-byte field.
    if (seal.certSerialLen > 0)
        return HexDump(seal.certSerial,
                       std::min<size_t>(static_cast<size_t>(seal.certSerialLen), sizeof seal.certSerial));
    if (seal.certLen <= 0 || seal.certLen > static_cast<int>(sizeof seal.cert))
        return {};
    // d2i_X509 advances the pointer it is given, so a copy of the cert pointer is passed.
    const unsigned char *der = seal.cert;
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &der, seal.certLen), X509_free);
    if (!cert)
        return {};
    const ASN1_INTEGER *serial = X509_get0_serialNumber(cert.get());
    return HexDump(ASN1_STRING_get0_data(serial), static_cast<size_t>(ASN1_STRING_length(serial)));
}

FilingAnswer QuerySealFiling(const std::string &organisation_code, const std::string &seal_name)
{
    char message[kMessageBufferSize] = {};
    int status = 0, found = 0, valid = 0;
    FilingAnswer answer;
    // With no registry configured, AVO_Do is not called at all.
    if (!avouch::RegistryConfigured()) {
        answer.status = kFilingNotConfigured;
        return answer;
    }
    if (AVO_Do(organisation_code.c_str(), seal_name.c_str(), &status, &found, &valid, message, kMessageUsed + 1) != 0) {
        // No token, whether the registry is not set up or did not answer.
        answer.status = kStatusNoToken;
        return answer;
    }
    // On success the registry's own status goes through unchanged, and found is folded to a bool.
    answer.status = status;
    answer.found = found != 0;
    answer.valid = valid;
    answer.message = wire::field_text(message);
    return answer;
}

std::string FilingStatusText(const FilingAnswer &answer)
{
    switch (answer.status) {
    case kFilingNotConfigured:
        return "未配置印章备案服务器\r\n无法查询备案信息，请联系管理员设置备案服务器及其客户端密钥...";
    case kStatusBadAnswer:
        return "服务器接口异常\r\n查询备案信息失败，请重试...";
    case kStatusNoToken:
        return "服务器连接超时\r\n获取用户授权失败，请重试...";
    case kStatusNoAnswer:
        return "服务器连接超时\r\n查询备案信息失败，请重试...";
    default:
        break;
    }
    // Any other status shows whether the seal is registered, then its state. valid 1 is normal;
    // otherwise the registry's message is shown. A bare "success" message with an invalid state
    // reads as the company's status being abnormal.
    std::string text = answer.found ? "印章已备案" : "印章未备案";
    text += "\r\n";
    if (answer.valid == 1)
        text += "状态正常";
    else
        text += answer.message == "success" ? "公司状态异常" : answer.message;
    return text;
}

} // namespace qel::desktop
