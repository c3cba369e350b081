/*
 * Keeps a process-wide set of verification keys behind one mutex, so threads share which signature
 * checks have already passed.
 */
#include "VerifiedSignatures.h"

#include <mutex>
#include <unordered_set>

namespace qel::seal {

namespace {

constexpr size_t kMaxRemembered = 4096;

std::mutex verifiedLock;
std::unordered_set<std::string> verified;

void Append(std::string &key, const unsigned char *bytes, size_t length)
{
    const auto size = static_cast<unsigned long long>(length);
    key.append(reinterpret_cast<const char *>(&size), sizeof size); // the parts cannot run into each other
    key.append(reinterpret_cast<const char *>(bytes), length);
}

} // namespace

std::string VerificationKey(const unsigned char *signedPart, size_t signedLength, const unsigned char *signature,
                            size_t signatureLength, const unsigned char *publicKey, size_t keyLength)
{
    // The key holds the full bytes rather than a digest, so equal keys mean identical inputs.
    std::string key;
    // The 24 extra bytes cover the three length prefixes.
    key.reserve(signedLength + signatureLength + keyLength + 24);
    Append(key, signedPart, signedLength);
    Append(key, signature, signatureLength);
    Append(key, publicKey, keyLength);
    return key;
}

bool AlreadyVerified(const std::string &key)
{
    std::lock_guard<std::mutex> lock(verifiedLock);
    return verified.count(key) != 0;
}

void RememberVerified(const std::string &key)
{
    std::lock_guard<std::mutex> lock(verifiedLock);
    // When the set is full it is dropped whole, and triples checked before are then verified
    // again.
    if (verified.size() >= kMaxRemembered)
        verified.clear();
    verified.insert(key);
}

} // namespace qel::seal
