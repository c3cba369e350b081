#include "PinRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "AtomicFile.h"

namespace softkey {

namespace {

constexpr int kIterations = 10000;
using Salt = std::array<uint8_t, 16>;
using Hash = std::array<uint8_t, 32>;

struct Record {
    Salt salt;
    Hash hash;
    uint32_t maxRetries;
    uint32_t retries;
};

std::optional<Hash> Derive(std::string_view pin, const Salt& salt) {
    Hash hash;
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt.data(), salt.size(), kIterations,
                          EVP_sm3(), hash.size(), hash.data()) != 1)
        return std::nullopt;
    return hash;
}

std::string Hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

template <size_t N>
bool FromHex(std::string_view text, std::array<uint8_t, N>& out) {
    if (text.size() != 2 * N)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < N; ++i) {
        int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

bool ParseCount(std::string_view text, uint32_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<Record> Read(const KeyFolder& key) {
    std::ifstream in(key.Pin());
    Record record{};
    int found = 0;
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string_view field(line.data(), eq), value(line.data() + eq + 1, line.size() - eq - 1);
        if (field == "salt" && FromHex(value, record.salt))
            found |= 1;
        else if (field == "hash" && FromHex(value, record.hash))
            found |= 2;
        else if (field == "max_retries" && ParseCount(value, record.maxRetries))
            found |= 4;
        else if (field == "retries" && ParseCount(value, record.retries))
            found |= 8;
    }
    if (found != 15)
        return std::nullopt;
    return record;
}

bool Write(const KeyFolder& key, const Record& record) {
    std::ostringstream text;
    text << "salt=" << Hex(record.salt.data(), record.salt.size()) << "\n"
         << "hash=" << Hex(record.hash.data(), record.hash.size()) << "\n"
         << "max_retries=" << record.maxRetries << "\n"
         << "retries=" << record.retries << "\n";
    return WriteFileAtomic(key.Pin(), text.str(), 0600);
}

std::optional<Record> NewRecord(std::string_view pin, uint32_t maxRetries) {
    Record record{};
    if (RAND_bytes(record.salt.data(), record.salt.size()) != 1)
        return std::nullopt;
    std::optional<Hash> hash = Derive(pin, record.salt);
    if (!hash)
        return std::nullopt;
    record.hash = *hash;
    record.maxRetries = record.retries = maxRetries;
    return record;
}

// Serialises PIN checks of one key across threads and processes.
class PinLock {
public:
    explicit PinLock(const KeyFolder& key) : fd_(open(key.PinLock().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~PinLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    PinLock(const PinLock&) = delete;
    PinLock& operator=(const PinLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_;
};

// Checks the PIN against the record and counts the attempt; the caller holds the lock.
ULONG Check(const KeyFolder& key, Record& record, std::string_view pin, ULONG* retries) {
    if (record.retries == 0) {
        *retries = 0;
        return SAR_PIN_LOCKED;
    }
    std::optional<Hash> hash = Derive(pin, record.salt);
    if (!hash)
        return SAR_FAIL;
    if (CRYPTO_memcmp(hash->data(), record.hash.data(), hash->size()) != 0) {
        --record.retries;
        *retries = record.retries;
        return Write(key, record) ? SAR_PIN_INCORRECT : SAR_WRITEFILEERR;
    }
    *retries = record.maxRetries;
    if (record.retries != record.maxRetries) {
        record.retries = record.maxRetries;
        if (!Write(key, record))
            return SAR_WRITEFILEERR;
    }
    return SAR_OK;
}

}  // namespace

ULONG CheckPinFormat(std::string_view pin) {
    return pin.size() < 6 || pin.size() > 16 ? SAR_PIN_LEN_RANGE : SAR_OK;
}

bool WritePin(const KeyFolder& key, std::string_view pin, uint32_t maxRetries) {
    std::optional<Record> record = NewRecord(pin, maxRetries);
    return record && Write(key, *record);
}

ULONG VerifyPin(const KeyFolder& key, std::string_view pin, ULONG* retries) {
    PinLock lock(key);
    if (!lock.Held())
        return SAR_FILEERR;
    std::optional<Record> record = Read(key);
    if (!record)
        return SAR_USER_PIN_NOT_INITIALIZED;
    return Check(key, *record, pin, retries);
}

ULONG ChangePin(const KeyFolder& key, std::string_view oldPin, std::string_view newPin, ULONG* retries) {
    PinLock lock(key);
    if (!lock.Held())
        return SAR_FILEERR;
    std::optional<Record> record = Read(key);
    if (!record)
        return SAR_USER_PIN_NOT_INITIALIZED;
    if (ULONG rv = Check(key, *record, oldPin, retries); rv != SAR_OK)
        return rv;
    if (ULONG rv = CheckPinFormat(newPin); rv != SAR_OK)
        return rv;
    std::optional<Record> fresh = NewRecord(newPin, record->maxRetries);
    return fresh && Write(key, *fresh) ? SAR_OK : SAR_WRITEFILEERR;
}

}  // namespace softkey
