#include "PinRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <sstream>
#include <string>

#include "AtomicFile.h"

namespace softkey {

namespace {

using Hash = std::array<uint8_t, 32>;
constexpr std::string_view kMasterContext = "qel softkey master key";

// The PIN hash and the key that wraps the master key come from the PIN with
// salts of their own, so the stored hash tells nothing about that key.
struct Record {
    Salt salt;
    Hash hash;
    uint32_t maxRetries;
    uint32_t retries;
    Salt keySalt;
    Bytes wrappedMaster;
};

std::optional<Hash> Derive(std::string_view pin, const Salt& salt) {
    SecretKey derived;
    if (!DeriveFromPin(pin, salt, derived))
        return std::nullopt;
    Hash hash;
    std::copy(derived.bytes.begin(), derived.bytes.end(), hash.begin());
    return hash;
}

template <size_t N>
bool FromHex(std::string_view text, std::array<uint8_t, N>& out) {
    std::optional<Bytes> bytes = softkey::FromHex(text);
    if (!bytes || bytes->size() != N)
        return false;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return true;
}

bool ParseCount(std::string_view text, uint32_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<Record> Read(const KeyFolder& key) {
    Record record{};
    int found = 0;
    ForEachField(key.Pin(), [&](std::string_view field, std::string_view value) {
        if (field == "salt" && FromHex(value, record.salt))
            found |= 1;
        else if (field == "hash" && FromHex(value, record.hash))
            found |= 2;
        else if (field == "max_retries" && ParseCount(value, record.maxRetries))
            found |= 4;
        else if (field == "retries" && ParseCount(value, record.retries))
            found |= 8;
        else if (field == "key_salt" && FromHex(value, record.keySalt))
            found |= 16;
        else if (field == "master_key") {
            if (std::optional<Bytes> wrapped = softkey::FromHex(value)) {
                record.wrappedMaster = std::move(*wrapped);
                found |= 32;
            }
        }
    });
    if (found != 63)
        return std::nullopt;
    return record;
}

bool Write(const KeyFolder& key, const Record& record) {
    std::ostringstream text;
    text << "salt=" << Hex(record.salt.data(), record.salt.size()) << "\n"
         << "hash=" << Hex(record.hash.data(), record.hash.size()) << "\n"
         << "max_retries=" << record.maxRetries << "\n"
         << "retries=" << record.retries << "\n"
         << "key_salt=" << Hex(record.keySalt.data(), record.keySalt.size()) << "\n"
         << "master_key=" << Hex(record.wrappedMaster.data(), record.wrappedMaster.size()) << "\n";
    return WriteFileAtomic(key.Pin(), text.str(), 0600);
}

std::optional<Record> NewRecord(std::string_view pin, uint32_t maxRetries, const SecretKey& master) {
    Record record{};
    if (!RandomBytes(record.salt.data(), record.salt.size()) || !RandomBytes(record.keySalt.data(), record.keySalt.size()))
        return std::nullopt;
    std::optional<Hash> hash = Derive(pin, record.salt);
    SecretKey wrapping;
    if (!hash || !DeriveFromPin(pin, record.keySalt, wrapping))
        return std::nullopt;
    record.hash = *hash;
    record.wrappedMaster = Seal(wrapping, master.bytes.data(), master.bytes.size(), kMasterContext);
    if (record.wrappedMaster.empty())
        return std::nullopt;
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

// Checks the PIN against the record and counts the attempt, then unwraps the
// master key; the caller holds the lock.
ULONG Check(const KeyFolder& key, Record& record, std::string_view pin, ULONG* retries, SecretKey& master) {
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
    // A hash that matches a master key wrapped under another PIN is a
    // record someone has changed.
    SecretKey wrapping;
    SecretBytes unwrapped;
    if (!DeriveFromPin(pin, record.keySalt, wrapping) || !Open(wrapping, record.wrappedMaster, kMasterContext, unwrapped) ||
        unwrapped.bytes.size() != master.bytes.size())
        return SAR_FAIL;
    std::copy(unwrapped.bytes.begin(), unwrapped.bytes.end(), master.bytes.begin());
    return SAR_OK;
}

}  // namespace

ULONG CheckPinFormat(std::string_view pin) {
    return pin.size() < 6 || pin.size() > 16 ? SAR_PIN_LEN_RANGE : SAR_OK;
}

bool WritePin(const KeyFolder& key, std::string_view pin, uint32_t maxRetries, const SecretKey& master) {
    std::optional<Record> record = NewRecord(pin, maxRetries, master);
    return record && Write(key, *record);
}

ULONG VerifyPin(const KeyFolder& key, std::string_view pin, ULONG* retries, SecretKey& master) {
    PinLock lock(key);
    if (!lock.Held())
        return SAR_FILEERR;
    std::optional<Record> record = Read(key);
    if (!record)
        return SAR_USER_PIN_NOT_INITIALIZED;
    return Check(key, *record, pin, retries, master);
}

ULONG ChangePin(const KeyFolder& key, std::string_view oldPin, std::string_view newPin, ULONG* retries) {
    PinLock lock(key);
    if (!lock.Held())
        return SAR_FILEERR;
    std::optional<Record> record = Read(key);
    if (!record)
        return SAR_USER_PIN_NOT_INITIALIZED;
    SecretKey master;
    if (ULONG rv = Check(key, *record, oldPin, retries, master); rv != SAR_OK)
        return rv;
    if (ULONG rv = CheckPinFormat(newPin); rv != SAR_OK)
        return rv;
    std::optional<Record> fresh = NewRecord(newPin, record->maxRetries, master);
    return fresh && Write(key, *fresh) ? SAR_OK : SAR_WRITEFILEERR;
}

}  // namespace softkey
