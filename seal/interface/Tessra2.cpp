// The exported functions of Tessra2 over the key manager, the key objects and
// the seal-signature objects, with the one library lock and the process-wide
// last error.
#include "Tessra2.h"

#include "CallerIdentifier.h"
#include "seal/cert/CASNCertificate.h"
#include "seal/errors/ErrorCodes.h"
#include "seal/manager/KeyManager.h"
#include "seal/signature/CASNSignature.h"
#include "platform/barrier/exception_barrier.h"
#include "sm3/sm3.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>

namespace {

using qel::seal::CSigUKey;
using qel::seal::CUKey;

// sizeof counts the terminating zero, so kVersionLength is 9 - 1 = 8.
constexpr char kVersion[] = "1.0.0.12";
constexpr unsigned kVersionLength = sizeof kVersion - 1;
// These are stamped into every DigestHashCtx handed out and compared again by DigestKey.
constexpr int kDigestTag = 12, kDigestSubtag = 2;
// The 32-byte digest length: GetSignatureFromHash requires it, and HashTest passes it as the
// output capacity.
constexpr int kDigestLength = 32;

// The key manager's recursive lock and handleLock are separate locks, so digest calls never wait
// on key operations.
struct Library {
    qel::seal::KeyManager keys;
    // Atomic so that exports can test it without taking the key lock. InitTessraCtx sets it once
    // the caller identifier matches, before the key manager starts.
    std::atomic<bool> initialised{false};
    // The digest handles handed out and not yet finished.
    std::mutex handleLock;
    // Holding a pointer in this set shows that DigestHashInit handed it out and DigestHashFinal
    // has not yet taken it back.
    std::set<const DigestHashCtx *> handles;
};

// Made on first use and never destroyed: a watch thread that a host did not
// stop may still use it while the process exits.
Library &TheLibrary()
{
    static Library *library = new Library;
    return *library;
}

// Outside the library object, so that recording a fault allocates nothing.
std::atomic<uint32_t> lastError{0};

// Relaxed ordering publishes only the code itself. Concurrent exports overwrite one another, and
// GetErrCode returns whichever code was stored last.
void SetLastError(uint32_t code) noexcept
{
    lastError.store(code, std::memory_order_relaxed);
}

// Every export runs its body behind the barrier: what C++ throws there sets
// the last error and answers 0.
template <class Body>
auto Guarded(Body &&body)
{
    // Running out of memory records SKF_MEMORY_ERROR; any other fault records SKF_UNKNOWN_ERROR.
    return qel::RunGuarded(body, [](qel::Fault fault) noexcept {
        SetLastError(fault == qel::Fault::OutOfMemory ? qel::seal::SKF_MEMORY_ERROR : qel::seal::SKF_UNKNOWN_ERROR);
        // A value-initialised result: 0 for the int exports and nothing for the void ones, so one
        // wrapper serves both.
        return decltype(body())();
    });
}

// An empty value counts as unset, so an empty QEL_TESSRA_CALLER_ID falls back to the built-in
// identifier, as HostCallerId does.
const char *Setting(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Runs op on the key named by serial under the library lock; op's result, or
// 0 when there is no such key (0x0B00000B when no key at all is present).
// copyError: the key's error code becomes the last error.
template <class Op>
int WithKey(const char *serial, bool copyError, Op &&op)
{
    Library &library = TheLibrary();
    // Checked before taking the lock, and it leaves the last error as it was.
    if (!library.initialised.load())
        return 0;
    // Held across both the lookup and op, so operations on keys run one at a time. The mutex is
    // recursive, so the same thread can take it again.
    std::lock_guard<std::recursive_mutex> guard(library.keys.Lock());
    if (library.keys.Empty()) {
        SetLastError(qel::seal::NO_KEY_PRESENT);
        return 0;
    }
    // The shared_ptr keeps the key object alive while op runs.
    const std::shared_ptr<CSigUKey> key = library.keys.FindBySerial(serial);
    // An unknown serial returns 0 and leaves the last error unchanged, so GetErrCode still shows
    // the previous call's code.
    if (!key)
        return 0;
    const int result = op(*key);
    // The copy also happens after success, so the key's current code always replaces the earlier
    // one.
    if (copyError)
        SetLastError(key->ErrorCode());
    return result;
}

// A signature read over the caller's bytes.
std::unique_ptr<qel::seal::CASNSignature> ReadSignature(const char *sig, int sigLength, int isBinary)
{
    // A null sig or a length of 0 or less becomes 0, so sigLength -1 never turns into a huge
    // size_t.
    return std::make_unique<qel::seal::CASNSignature>(reinterpret_cast<const unsigned char *>(sig),
                                                      sig && sigLength > 0 ? static_cast<size_t>(sigLength) : 0,
                                                      isBinary != 0);
}

int Finish(const qel::seal::CASN &object, int result)
{
    // The object's code becomes the last error whether result is 1 or 0.
    SetLastError(object.ErrorCode());
    return result;
}

// The key object of a handle that DigestHashInit handed out and that is not
// finished yet; null otherwise (0x0B00000F).
CUKey *DigestKey(const DigestHashCtx *handle)
{
    Library &library = TheLibrary();
    std::lock_guard<std::mutex> guard(library.handleLock);
    // The set lookup comes first in the || chain, so tag and subtag are read only from a pointer
    // that DigestHashInit handed out. The check runs under handleLock, so it cannot interleave
    // with DigestHashFinal erasing the handle.
    if (!handle || !library.handles.count(handle) || handle->tag != kDigestTag || handle->subtag != kDigestSubtag ||
        !handle->key) {
        SetLastError(qel::seal::NOT_A_DIGEST_HANDLE);
        return nullptr;
    }
    return static_cast<CUKey *>(handle->key);
}

int VerifyCertIn(const char *sig, int sigLength, int isBinary, bool withoutChain, CertInfo *outCert, SealInfo *outSeal,
                 SealPicture *outPicture)
{
    const auto signature = ReadSignature(sig, sigLength, isBinary);
    // Each copy runs only when the previous step succeeded, and null outputs are skipped. The
    // first failure stops the rest, and Finish reports the signature's own code.
    int ok = signature->VerifySealAndSigner(withoutChain);
    if (ok && outCert)
        ok = signature->CopyCertInfo(outCert);
    if (ok && outSeal)
        ok = signature->CopySealInfo(outSeal);
    if (ok && outPicture)
        ok = signature->CopySealPicture(outPicture);
    return Finish(*signature, ok);
}

} // namespace

extern "C" {

int InitTessraCtx(TessraKeyCallback callback, const char *callerId, void *user)
{
    return Guarded([&] {
        // This reads the same setting that hosts read through HostCallerId, so a host and the
        // library in one environment agree on the identifier.
        const char *expected = Setting(qel::seal::CALLER_ID_SETTING);
        // A mismatch returns 0 without setting a last error or marking the library initialised.
        if (!callerId || std::strcmp(callerId, expected ? expected : qel::seal::DEFAULT_CALLER_ID) != 0)
            return 0;
        Library &library = TheLibrary();
        library.initialised.store(true);
        return library.keys.Start(callback, user) ? 1 : 0;
    });
}

void DeInitTessraCtx(void)
{
    // Any fault shows up only through GetErrCode, since nothing is returned.
    Guarded([&] { TheLibrary().keys.Stop(); });
}

int SetSupportMultiUkey(int)
{
    // Accepts any flag and reports success without changing anything.
    return 1;
}

int IsNeedInputPassword(const char *keySerial)
{
    // The answer is inverted: 1 means the key holds no PIN and one must be set. A missing key or
    // an uninitialised library also gives 0.
    return Guarded([&] { return WithKey(keySerial, false, [](CSigUKey &key) { return key.HasPin() ? 0 : 1; }); });
}

int SetKeyPassword(const char *pin, const char *keySerial)
{
    return Guarded([&] {
        return WithKey(keySerial, false, [pin](CSigUKey &key) {
            // Gives 1 for any key that was found. This function does not check the PIN.
            key.SetPin(pin);
            return 1;
        });
    });
}

int GetSealPicture(SealPicture *picture, const char *keySerial)
{
    return Guarded([&] {
        if (!picture)
            return 0;
        // A null picture is rejected before the key lookup, so no last error is recorded.
        return WithKey(keySerial, true, [picture](CSigUKey &key) { return key.GetSealPicture(picture); });
    });
}

int GetSealInfo(SealInfo *info, const char *keySerial)
{
    return Guarded([&] { return WithKey(keySerial, true, [info](CSigUKey &key) { return key.GetSealInfo(info); }); });
}

int GetOrganizationName(char *buffer, int *length, const char *keySerial)
{
    return Guarded([&] {
        if (!length)
            return 0;
        // A null length is rejected, while a null buffer is passed on to the key, which per the
        // two-call rule is the length query.
        return WithKey(keySerial, true, [=](CSigUKey &key) { return key.GetOrganizationName(buffer, *length); });
    });
}

int GetSignatureFromHash(int interactive, int displayLength, const unsigned char *displayText,
                         const unsigned char *hash, int hashLength, const char *propertyInfo, char **outSig,
                         int *outLength, const char *keySerial)
{
    return Guarded([&] {
        // A null hash is the size query, where only outLength is needed. With a hash, hashLength
        // must be exactly 32 and outSig set; hashLength 20 returns 0 without a last error.
        if ((hash && (hashLength != kDigestLength || !outSig)) || !outLength || displayLength < 0)
            return 0;
        return WithKey(keySerial, true, [=](CSigUKey &key) {
            const unsigned char *out = nullptr;
            // displayLength was checked to be 0 or more above, so the cast cannot wrap.
            if (!key.SignDigest(interactive != 0, static_cast<uint32_t>(displayLength), displayText, hash, propertyInfo,
                                out, *outLength))
                return 0;
            // Only a real signing stores the pointer; the size query fills *outLength alone. const
            // is dropped only to fit the char ** parameter.
            if (hash)
                *outSig = reinterpret_cast<char *>(const_cast<unsigned char *>(out));
            return 1;
        });
    });
}

int GetSignature(int interactive, int displayLength, const unsigned char *displayText, const ByteRangeList *ranges,
                 FILE *file, char **outSig, int *outLength, const char *keySerial)
{
    return Guarded([&] {
        // If either ranges or file is missing, the call only measures: outSig may be null and only
        // *outLength is filled.
        const bool sizeQuery = !ranges || !file;
        if ((!sizeQuery && !outSig) || !outLength || displayLength < 0)
            return 0;
        return WithKey(keySerial, true, [=](CSigUKey &key) {
            const unsigned char *out = nullptr;
            if (!key.SignFileRanges(interactive != 0, static_cast<uint32_t>(displayLength), displayText, ranges, file,
                                    out, *outLength))
                return 0;
            if (!sizeQuery)
                *outSig = reinterpret_cast<char *>(const_cast<unsigned char *>(out));
            return 1;
        });
    });
}

int ModifyPin(const char *oldPin, const char *newPin, const char *keySerial)
{
    return Guarded([&] {
        return WithKey(keySerial, false, [=](CSigUKey &key) {
            // Without a hardware command, the key's own code becomes the last error.
            const std::shared_ptr<qel::seal::HWUKeyCmd> command = key.HardwareCommand();
            if (!command) {
                SetLastError(key.ErrorCode());
                return 0;
            }
            std::string text;
            uint32_t retries = 0;
            // USER_TYPE selects the user PIN. The device's code, whether 0 or not, becomes the
            // last error on the next line.
            const uint32_t rc = command->ChangePin(key.DeviceName(), oldPin, newPin, text, retries, USER_TYPE);
            SetLastError(rc);
            if (rc != 0)
                return 0;
            // The new PIN is stored on the key object only after the device accepts the change, so
            // later signing uses it.
            key.SetPin(newPin);
            return 1;
        });
    });
}

int VerifySignFromHash(const char *sig, int sigLength, const unsigned char *hash, int hashLength, int isBinary)
{
    return Guarded([&] {
        // Unlike signing, there is no size query here: hash is required, and hashLength may be 0.
        if (!hash || hashLength < 0)
            return 0;
        const auto signature = ReadSignature(sig, sigLength, isBinary);
        return Finish(*signature, signature->VerifyHash(hash, static_cast<size_t>(hashLength)));
    });
}

int VerifySign(const char *sig, int sigLength, const ByteRangeList *ranges, FILE *file, int isBinary)
{
    return Guarded([&] {
        Library &library = TheLibrary();
        // Unlike the other verify functions, this one needs an initialised library and at least
        // one key present. It returns 0 without a last error otherwise.
        if (!library.initialised.load() || !file)
            return 0;
        {
            // The lock covers only the emptiness test and is released before verifying, so a slow
            // verification does not hold up key operations.
            std::lock_guard<std::recursive_mutex> guard(library.keys.Lock());
            if (library.keys.Empty())
                return 0;
        }
        const auto signature = ReadSignature(sig, sigLength, isBinary);
        return Finish(*signature, signature->VerifyFileRanges(ranges, file));
    });
}

int VerifyCertInSignature(const char *sig, int sigLength, int isBinary, CertInfo *outCert, SealInfo *outSeal)
{
    // withoutChain is false here; the IgnoreIssurer variant passes true and can also return the
    // seal picture.
    return Guarded([&] { return VerifyCertIn(sig, sigLength, isBinary, false, outCert, outSeal, nullptr); });
}

int VerifyCertInSignatureIgnoreIssurer(const char *sig, int sigLength, int isBinary, CertInfo *outCert,
                                       SealInfo *outSeal, SealPicture *outPicture)
{
    return Guarded([&] { return VerifyCertIn(sig, sigLength, isBinary, true, outCert, outSeal, outPicture); });
}

int GetCertFromSignatureWithoutVerify(const char *sig, int sigLength, int isBinary, CertInfo *out)
{
    return Guarded([&] {
        if (!out)
            return 0;
        // There is no Finish here, so the last error is left unchanged.
        return ReadSignature(sig, sigLength, isBinary)->ReadCertWithoutVerify(*out);
    });
}

int GetSignatureTimeStamp(const char *sig, int sigLength, int isBinary, void *out, unsigned *length)
{
    return Guarded([&] {
        // length is required even when out is null, because it carries the size back.
        if (!TheLibrary().initialised.load() || !length)
            return 0;
        const auto signature = ReadSignature(sig, sigLength, isBinary);
        return Finish(*signature, signature->CopyTimeStamp(static_cast<unsigned char *>(out), *length));
    });
}

int GetSignatureVersion(const char *sig, int sigLength, int isBinary, char *out)
{
    return Guarded([&] {
        if (!TheLibrary().initialised.load() || !out)
            return 0;
        const auto signature = ReadSignature(sig, sigLength, isBinary);
        unsigned char form = 0;
        // form is a single byte, written to *out only on success and without a terminating zero.
        const int ok = signature->ReadVersion(form);
        if (ok)
            *out = static_cast<char>(form);
        return Finish(*signature, ok);
    });
}

int TSR_ParseCertFromBin(const unsigned char *der, int length, CertInfo *out)
{
    return Guarded([&] {
        if (!der || length <= 0 || !out)
            return 0;
        // Parsed as an end-entity signer certificate. The last error is not touched.
        qel::seal::CASNCertificate certificate(der, static_cast<size_t>(length),
                                               qel::seal::CASNCertificate::Role::Signer,
                                               qel::seal::CASNCertificate::Level::EndEntity);
        return certificate.FillCertInfo(*out);
    });
}

int DigestHashInit(const unsigned char *eccPublicKeyBlob, int blobLength, const char *id, int idLength,
                   DigestHashCtx **out)
{
    return Guarded([&] {
        if (!out)
            return 0;
        // Both allocations use nothrow. If either fails, the last error becomes
        // NOT_A_DIGEST_HANDLE and the unique_ptrs free whichever one succeeded.
        std::unique_ptr<CUKey> key(new (std::nothrow) CUKey);
        std::unique_ptr<DigestHashCtx> handle(new (std::nothrow) DigestHashCtx{kDigestTag, kDigestSubtag, nullptr});
        if (!key || !handle) {
            SetLastError(qel::seal::NOT_A_DIGEST_HANDLE);
            return 0;
        }
        const int ok = key->DigestInit(eccPublicKeyBlob, blobLength, id, idLength);
        // DigestInit's code becomes the last error whether it succeeded or failed.
        SetLastError(key->ErrorCode());
        if (!ok)
            return 0;
        // The handle takes the CUKey only after DigestInit succeeds. From then on, only
        // DigestHashFinal frees it.
        handle->key = key.release();
        Library &library = TheLibrary();
        std::lock_guard<std::mutex> guard(library.handleLock);
        // Registered before *out is written, so every handle a caller holds is already in the set.
        library.handles.insert(handle.get());
        *out = handle.release();
        return 1;
    });
}

int DigestHashUpdate(const unsigned char *data, int length, DigestHashCtx *handle)
{
    return Guarded([&] {
        // An invalid handle has already set NOT_A_DIGEST_HANDLE inside DigestKey.
        CUKey *key = DigestKey(handle);
        if (!key)
            return 0;
        const int ok = key->DigestUpdate(data, length);
        SetLastError(key->ErrorCode());
        return ok;
    });
}

int DigestHashFinal(unsigned char *out, unsigned *length, DigestHashCtx *handle)
{
    return Guarded([&] {
        // The unique_ptr owns the key at once, so it is deleted however DigestFinal turns out.
        std::unique_ptr<CUKey> key(DigestKey(handle));
        if (!key)
            return 0;
        {
            Library &library = TheLibrary();
            std::lock_guard<std::mutex> guard(library.handleLock);
            // Erased before finishing, so a later Update or Final on this handle fails the
            // DigestKey check.
            library.handles.erase(handle);
        }
        const int ok = key->DigestFinal(out, length);
        SetLastError(key->ErrorCode());
        // Freed after DigestFinal whatever its result. An invalid handle returned earlier and
        // freed nothing.
        delete handle;
        return ok;
    });
}

unsigned GetErrCode(void)
{
    // Works without initialisation and does not clear the code, so it repeats until the next
    // export stores another.
    return lastError.load(std::memory_order_relaxed);
}

int GetTessraVersion(char *buffer, unsigned *length)
{
    return Guarded([&] {
        if (!length)
            return 0;
        // A null buffer is the length query and yields 8.
        if (!buffer) {
            *length = kVersionLength;
            return 1;
        }
        // A capacity below 8, such as 5, gives 0 and copies nothing.
        if (*length < kVersionLength) {
            SetLastError(qel::seal::VERSION_BUFFER_TOO_SMALL);
            return 0;
        }
        // With *length 8, eight bytes are copied and no terminating zero. With 9 or more, nine
        // bytes are copied including the zero. *length becomes 8 in both cases.
        std::memcpy(buffer, kVersion, *length > kVersionLength ? kVersionLength + 1 : kVersionLength);
        *length = kVersionLength;
        return 1;
    });
}

void HashTest(unsigned char *digestOut, unsigned char *data, unsigned long dataLength, const char *keySerial)
{
    Guarded([&] {
        WithKey(keySerial, false, [=](CSigUKey &key) {
            // With the PIN setting unset or empty, nothing is signed and digestOut is left
            // untouched.
            const char *pin = Setting(qel::seal::SELF_TEST_PIN_SETTING);
            const std::shared_ptr<qel::seal::HWUKeyCmd> command = key.HardwareCommand();
            if (!pin || !command)
                return 0;
            // The capacity passed for digestOut is 32, so the caller supplies at least 32 bytes.
            uint32_t length = kDigestLength;
            std::string text;
            // Signs with the default SM2 identifier. The 1 or 0 is discarded because HashTest
            // returns void, so digestOut is the only visible outcome.
            return command->SignAndVerify(data, dataLength, digestOut, length, pin, SM2_DEFAULT_IDENTIFIER,
                                          static_cast<int>(SM2_DEFAULT_IDENTIFIER_LENGTH), text) == 0
                       ? 1
                       : 0;
        });
    });
}

} // extern "C"
