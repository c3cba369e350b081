/*
 * Queries the seal registry in two HTTPS requests made through qelHttpPost with a client
 * certificate and key. The first is a client-credentials token request carrying the secret read
 * from an owner-only file. The second is a seal query carrying the token, organisation code and
 * seal name, each percent-encoded into the URL. Settings come from the environment, with a default
 * port and certificate files beside the running program. Replies are wiped before they are freed.
 * RegistryAnswer records how far the exchange got: result turns 0 only once a token string is
 * parsed, and status names the later step that failed, or 200.
 */
#include "RegistryQuery.h"

#include "clients/signtoolutils/qelSignToolUtils.h"

#include "wire/Json.h"
#include "wire/Secret.h"

#include <cjson/cJSON.h>
#include <openssl/crypto.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::avouch {

namespace {

constexpr char kDefaultPort[] = "10099";
constexpr char kClientId[] = "seal-valid";
constexpr char kDefaultCertFile[] = "qelserver.crt";
constexpr char kDefaultKeyFile[] = "qelserver.key";
constexpr size_t kMaxSecretLength = 1024;

// A reply of qelHttpPost, wiped and freed.
struct ReplyDeleter {
    // unique_ptr calls its deleter only for a non-null pointer, so strlen always sees a real
    // reply.
    void operator()(char *reply) const
    {
        OPENSSL_cleanse(reply, std::strlen(reply));
        std::free(reply);
    }
};
using Reply = std::unique_ptr<char, ReplyDeleter>;

using qel::wire::Json;
// URLs and answers carry the client secret or the token.
using qel::wire::Secret;

// An empty variable counts as unset, so it also takes the fallback.
std::string Setting(const char *name, const std::string &fallback = {})
{
    const char *value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::string ProgramFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminator, so the string is built from exactly n bytes. On failure n is
    // -1, the folder comes back empty and the default certificate files resolve against the
    // current directory.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string exe(path, n > 0 ? static_cast<size_t>(n) : 0);
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

// The client secret from its file, which only its owner may read or write;
// trailing line ends and blanks are not part of it.
bool ReadClientSecret(Secret &secret)
{
    const std::string path = Setting(kRegistrySecretFileSetting);
    if (path.empty()) {
        std::fprintf(stderr, "Avouch: %s names no client secret file\n", kRegistrySecretFileSetting);
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    // Rejects anything but a regular file, and any group or other permission bit: mode 0600
    // passes, 0640 fails.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & (S_IRWXG | S_IRWXO))) {
        std::fprintf(stderr, "Avouch: the client secret file is unreadable or open to others than its owner\n");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // A single read of at most kMaxSecretLength bytes, so file content beyond that is not read.
    secret.resize(kMaxSecretLength);
    const ssize_t n = ::read(fd, secret.data(), secret.size());
    ::close(fd);
    size_t length = n > 0 ? static_cast<size_t>(n) : 0;
    const char *text = secret.c_str();
    // Strips only trailing line ends and spaces. A file holding nothing else yields length 0, and
    // the query is refused.
    while (length && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        --length;
    secret.resize(length);
    return length != 0;
}

} // namespace

// For example, "a b/" followed by the UTF-8 bytes C3 A9 becomes "a%20b%2F%C3%A9".
std::string PercentEncode(const std::string &text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

RegistryAnswer QueryRegistry(const std::string &orgCode, const std::string &sealName)
{
    RegistryAnswer answer;
    const std::string server = Setting(kRegistryServerSetting);
    // Returns with result -1 and statusSet false, so AVO_Do leaves *status as it was.
    if (server.empty()) {
        std::fprintf(stderr, "Avouch: %s names no seal registry\n", kRegistryServerSetting);
        return answer;
    }
    Secret secret;
    if (!ReadClientSecret(secret))
        return answer;
    const std::string origin = "https://" + server + ":" + Setting(kRegistryPortSetting, kDefaultPort);
    const std::string folder = ProgramFolder();
    const std::string cert = Setting(kRegistryCertFileSetting, folder + kDefaultCertFile);
    const std::string key = Setting(kRegistryKeyFileSetting, folder + kDefaultKeyFile);

    // One blank as the body makes the token request a POST.
    const Secret tokenUrl(origin + "/iam/oauth/token?grant_type=client_credentials&client_id=" + kClientId +
                          "&client_secret=" + PercentEncode(secret.text()));
    const Reply tokenReply(qelHttpPost(tokenUrl.c_str(), " ", cert.c_str(), key.c_str()));
    // No reply to the token request: status -101, while result stays -1.
    if (!tokenReply) {
        answer.statusSet = true;
        answer.status = -101;
        return answer;
    }
    const Json tokenJson(cJSON_Parse(tokenReply.get()));
    const cJSON *token = cJSON_GetObjectItemCaseSensitive(tokenJson.get(), "access_token");
    // A reply that is not JSON, or has no string access_token, also returns result -1 with
    // statusSet false.
    if (!cJSON_IsString(token) || !token->valuestring)
        return answer;
    answer.result = 0;

    // An empty body makes the query a GET.
    const Secret queryUrl(origin + "/public/admin/dz?access_token=" + PercentEncode(token->valuestring) +
                          "&companyArnCode=" + PercentEncode(orgCode) + "&fullname=" + PercentEncode(sealName));
    // The token text inside the parsed JSON is wiped once it has been encoded into queryUrl.
    OPENSSL_cleanse(token->valuestring, std::strlen(token->valuestring));
    const Reply queryReply(qelHttpPost(queryUrl.c_str(), "", cert.c_str(), key.c_str()));
    answer.statusSet = true;
    if (!queryReply) {
        answer.status = -102;
        return answer;
    }
    const Json queryJson(cJSON_Parse(queryReply.get()));
    // Any JSON object holding a "success" key passes here, whatever that key's value.
    if (!cJSON_IsObject(queryJson.get()) || !cJSON_GetObjectItemCaseSensitive(queryJson.get(), "success")) {
        answer.status = -404;
        return answer;
    }
    const cJSON *message = cJSON_GetObjectItemCaseSensitive(queryJson.get(), "msg");
    if (cJSON_IsString(message) && message->valuestring) {
        answer.hasMessage = true;
        answer.message = message->valuestring;
    }
    const cJSON *code = cJSON_GetObjectItemCaseSensitive(queryJson.get(), "code");
    const cJSON *data = cJSON_GetObjectItemCaseSensitive(queryJson.get(), "data");
    const cJSON *sealValid = cJSON_GetObjectItemCaseSensitive(data, "sealValid");
    // found needs code to be the number 0, data to be an object and sealValid to be present; valid
    // needs sealValid to be JSON true. The message is kept and status is still 200 when these
    // fail.
    if (cJSON_IsNumber(code) && code->valuedouble == 0 && cJSON_IsObject(data) && sealValid) {
        answer.found = true;
        answer.valid = cJSON_IsTrue(sealValid);
    }
    answer.status = 200;
    return answer;
}

} // namespace qel::avouch
