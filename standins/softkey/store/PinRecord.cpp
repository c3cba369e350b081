/*
 * Keeps each key's pin file, which holds the retry counts, a salt and the master key sealed under
 * a key derived from the PIN. Every operation runs through WithRecord, which takes an flock on the
 * key's pin.lock file, reads the record and hands it to a lambda. Reading, counting and rewriting
 * a record therefore cannot interleave across threads or processes. VerifyPin first asks
 * ProvenPins for a PIN already proven under this plug and box and derives only otherwise, then
 * remembers or forgets the result; ChangePin drops the memo and always derives.
 */
#include "PinRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "AtomicFile.h"
#include "ProvenPins.h"

namespace qel::softkey {

namespace {

// Context bound into the sealed master key; sealing and opening must use the same value.
constexpr std::string_view kMasterContext = "qel softkey master key";

// No PIN hash is kept: the PIN is right when the key derived from it
// unwraps the master key, whose box is authenticated.
struct Record {
    uint32_t maxRetries;
    uint32_t retries;
    Salt keySalt;
    Bytes wrappedMaster;
};

bool ParseCount(std::string_view text, uint32_t &out)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Accepts only a whole decimal number that fits in 32 bits: "5" passes, while "5x", "-1" and
    // an empty value fail.
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<Record> Read(const KeyFolder &key)
{
    Record record{};
    int found = 0;
    ForEachField(key.Pin(), [&](std::string_view field, std::string_view value) {
        std::optional<Bytes> bytes;
        if (field == "max_retries" && ParseCount(value, record.maxRetries))
            found |= 1;
        else if (field == "retries" && ParseCount(value, record.retries))
            found |= 2;
        else if (field == "key_salt" && (bytes = FromHex(value)) && bytes->size() == record.keySalt.size()) {
            std::copy(bytes->begin(), bytes->end(), record.keySalt.begin());
            found |= 4;
        } else if (field == "master_key" && (bytes = FromHex(value))) {
            record.wrappedMaster = std::move(*bytes);
            found |= 8;
        }
    });
    // Each field sets one bit of found, and all four (1|2|4|8 = 15) must parse; a record missing
    // any field, or holding a salt of the wrong length, reads as absent.
    if (found != 15)
        return std::nullopt;
    return record;
}

bool Write(const KeyFolder &key, const Record &record)
{
    std::ostringstream text;
    text << "max_retries=" << record.maxRetries << "\n"
         << "retries=" << record.retries << "\n"
         << "key_salt=" << Hex(record.keySalt.data(), record.keySalt.size()) << "\n"
         << "master_key=" << Hex(record.wrappedMaster.data(), record.wrappedMaster.size()) << "\n";
    return WriteFileAtomic(key.Pin(), text.str(), 0600);
}

std::optional<Record> NewRecord(std::string_view pin, uint32_t maxRetries, const SecretKey &master)
{
    Record record{};
    SecretKey wrapping;
    // Each record gets a new random salt, so setting the same PIN again yields a different
    // wrapping key.
    if (!RandomBytes(record.keySalt.data(), record.keySalt.size()) || !DeriveFromPin(pin, record.keySalt, wrapping))
        return std::nullopt;
    record.wrappedMaster = Seal(wrapping, master.bytes.data(), master.bytes.size(), kMasterContext);
    if (record.wrappedMaster.empty())
        return std::nullopt;
    record.maxRetries = record.retries = maxRetries;
    return record;
}

// Serialises PIN checks of one key across threads and processes.
class PinLock {
public:
    // O_CREAT makes the lock file on first use. A failed open or flock leaves fd_ at -1, which
    // Held reports and WithRecord turns into SAR_FILEERR; closing the descriptor releases the
    // flock.
    explicit PinLock(const KeyFolder &key) : fd_(open(key.PinLock().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~PinLock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    PinLock(const PinLock &) = delete;
    PinLock &operator=(const PinLock &) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_;
};

PinBox BoxOf(const Record &record)
{
    return {record.keySalt, record.wrappedMaster};
}

// Counts an attempt whose PIN was found right or wrong; the caller holds the lock.
ULONG Count(const KeyFolder &key, Record &record, bool right, ULONG *retries)
{
    if (!right) {
        // Check returns SAR_PIN_LOCKED before this point when no retries are left, so 3 left
        // becomes 2 here, written back before SAR_PIN_INCORRECT is returned.
        --record.retries;
        *retries = record.retries;
        return Write(key, record) ? SAR_PIN_INCORRECT : SAR_WRITEFILEERR;
    }
    *retries = record.maxRetries;
    // A right PIN with no retries spent needs no write.
    if (record.retries == record.maxRetries)
        return SAR_OK;
    record.retries = record.maxRetries;
    return Write(key, record) ? SAR_OK : SAR_WRITEFILEERR;
}

// Unwraps the master key with the PIN and counts the attempt; the caller
// holds the lock. When proven is given, a PIN it recognises needs no
// derivation.
ULONG Check(const KeyFolder &key, Record &record, std::string_view pin, ULONG *retries, SecretKey &master,
            const std::function<bool(SecretKey &)> &proven = nullptr)
{
    // A locked record is refused before any derivation, and nothing is written.
    if (record.retries == 0) {
        *retries = 0;
        return SAR_PIN_LOCKED;
    }
    if (proven && proven(master))
        return Count(key, record, true, retries);
    SecretKey wrapping;
    SecretBytes unwrapped;
    if (!DeriveFromPin(pin, record.keySalt, wrapping))
        return SAR_FAIL;
    // A wrong PIN derives a different key, so the authenticated open fails; a length other than
    // the master key's also counts as wrong.
    bool right = Open(wrapping, record.wrappedMaster, kMasterContext, unwrapped) &&
                 unwrapped.bytes.size() == master.bytes.size();
    if (right)
        std::copy(unwrapped.bytes.begin(), unwrapped.bytes.end(), master.bytes.begin());
    return Count(key, record, right, retries);
}

// Runs use on the key's PIN record under the lock; a store failure when
// there is no record to use.
template <class Use>
ULONG WithRecord(const KeyFolder &key, Use &&use)
{
    PinLock lock(key);
    if (!lock.Held())
        return SAR_FILEERR;
    std::optional<Record> record = Read(key);
    if (!record)
        return SAR_USER_PIN_NOT_INITIALIZED;
    return use(*record);
}

} // namespace

ULONG CheckPinFormat(std::string_view pin)
{
    return pin.size() < 6 || pin.size() > 16 ? SAR_PIN_LEN_RANGE : SAR_OK;
}

bool WritePin(const KeyFolder &key, std::string_view pin, uint32_t maxRetries, const SecretKey &master)
{
    std::optional<Record> record = NewRecord(pin, maxRetries, master);
    return record && Write(key, *record);
}

ULONG VerifyPin(const KeyFolder &key, std::string_view plugId, std::string_view pin, ULONG *retries, SecretKey &master)
{
    return WithRecord(key, [&](Record &record) {
        bool recalled = false;
        ULONG rv = Check(key, record, pin, retries, master, [&](SecretKey &out) {
            // recalled records whether the memo answered, so a PIN found there is not stored
            // again.
            return recalled = RecallProvenPin(key, plugId, BoxOf(record), pin, out);
        });
        // Any result other than SAR_OK, store failures included, drops this key's memo entry.
        if (rv != SAR_OK)
            ForgetProvenPin(key);
        else if (!recalled)
            RememberProvenPin(key, plugId, BoxOf(record), pin, master);
        return rv;
    });
}

ULONG PinInfo(const KeyFolder &key, ULONG *maxRetries, ULONG *retries)
{
    return WithRecord(key, [&](Record &record) -> ULONG {
        *maxRetries = record.maxRetries;
        *retries = record.retries;
        return SAR_OK;
    });
}

ULONG ChangePin(const KeyFolder &key, std::string_view oldPin, std::string_view newPin, ULONG *retries)
{
    return WithRecord(key, [&](Record &record) -> ULONG {
        // Dropping the memo first makes the old PIN take a full derivation and leaves it
        // unrecognised afterwards.
        ForgetProvenPin(key);
        SecretKey master;
        if (ULONG rv = Check(key, record, oldPin, retries, master); rv != SAR_OK)
            return rv;
        if (ULONG rv = CheckPinFormat(newPin); rv != SAR_OK)
            return rv;
        std::optional<Record> fresh = NewRecord(newPin, record.maxRetries, master);
        // The fresh record has a new salt and every retry left, and replaces the old record whole;
        // the master key itself stays the same.
        return fresh && Write(key, *fresh) ? SAR_OK : SAR_WRITEFILEERR;
    });
}

} // namespace qel::softkey
