/*
 * Holds a process-wide map, keyed by key folder path, of PINs proven right and of signing keys
 * decoded after them. Every function takes the map's mutex. RememberProvenPin creates an entry,
 * and KeepSigningKey adds to one. The Recall functions answer only for a matching plug id and box,
 * and the Forget functions drop entries.
 */
#include "ProvenPins.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qel::softkey {

namespace {

using Tag = std::array<uint8_t, 32>;

struct Entry {
    KeyFolder key;
    std::string plugId;
    Salt salt;
    Bytes wrappedMaster;
    Tag tag;
    SecretKey master;
    Bytes sealedSigningKey;
    std::shared_ptr<EVP_PKEY> signingKey;
};

class Memo {
public:
    std::mutex lock;
    std::map<std::string, std::unique_ptr<Entry>> entries; // by key folder

    // HMAC-SM3 of the PIN under a random key made once per process.
    bool TagOf(std::string_view pin, Tag &tag)
    {
        // The tag key is made on first use under the memo lock; when making it fails, the next
        // call tries again.
        if (!tagKeyReady_ && !(tagKeyReady_ = NewSecretKey(tagKey_)))
            return false;
        size_t length = 0;
        // The tag counts only when length is 32, the SM3 output size.
        return EVP_Q_mac(nullptr, "HMAC", nullptr, "SM3", nullptr, tagKey_.bytes.data(), tagKey_.bytes.size(),
                         reinterpret_cast<const unsigned char *>(pin.data()), pin.size(), tag.data(), tag.size(),
                         &length) != nullptr &&
               length == tag.size();
    }

private:
    SecretKey tagKey_;
    bool tagKeyReady_ = false;
};

Memo &TheMemo()
{
    // Never destroyed, so it stays usable during static destruction.
    static auto *memo = new Memo;
    return *memo;
}

bool SameBox(const Entry &entry, const PinBox &box)
{
    return entry.salt == box.salt && entry.wrappedMaster == box.wrappedMaster;
}

} // namespace

bool RecallProvenPin(const KeyFolder &key, std::string_view plugId, const PinBox &box, std::string_view pin,
                     SecretKey &master)
{
    Memo &memo = TheMemo();
    std::lock_guard<std::mutex> hold(memo.lock);
    auto it = memo.entries.find(key.dir.string());
    Tag tag;
    // All must hold: an entry for this folder, the same plug id, the same salt and sealed master,
    // and a tag equal under the constant-time CRYPTO_memcmp.
    if (it == memo.entries.end() || it->second->plugId != plugId || !SameBox(*it->second, box) ||
        !memo.TagOf(pin, tag) || CRYPTO_memcmp(tag.data(), it->second->tag.data(), tag.size()) != 0)
        return false;
    master.bytes = it->second->master.bytes;
    return true;
}

void RememberProvenPin(const KeyFolder &key, std::string_view plugId, const PinBox &box, std::string_view pin,
                       const SecretKey &master)
{
    Memo &memo = TheMemo();
    std::lock_guard<std::mutex> hold(memo.lock);
    std::unique_ptr<Entry> entry(new Entry{key, std::string(plugId), box.salt, box.wrappedMaster, {}, {}, {}, nullptr});
    // When no tag can be made, no entry remains for the key.
    if (!memo.TagOf(pin, entry->tag)) {
        memo.entries.erase(key.dir.string());
        return;
    }
    entry->master.bytes = master.bytes;
    // Replaces any earlier entry whole, which also drops a signing key kept under it.
    memo.entries[key.dir.string()] = std::move(entry);
}

void ForgetProvenPin(const KeyFolder &key)
{
    Memo &memo = TheMemo();
    std::lock_guard<std::mutex> hold(memo.lock);
    memo.entries.erase(key.dir.string());
}

std::shared_ptr<EVP_PKEY> RecallSigningKey(const KeyFolder &key, std::string_view plugId, const Bytes &sealed)
{
    Memo &memo = TheMemo();
    std::lock_guard<std::mutex> hold(memo.lock);
    auto it = memo.entries.find(key.dir.string());
    // Equal sealed bytes tie the kept key to the bytes the caller has just opened.
    if (it == memo.entries.end() || it->second->plugId != plugId || it->second->sealedSigningKey != sealed)
        return nullptr;
    return it->second->signingKey;
}

void KeepSigningKey(const KeyFolder &key, std::string_view plugId, const Bytes &sealed,
                    std::shared_ptr<EVP_PKEY> signingKey)
{
    Memo &memo = TheMemo();
    std::lock_guard<std::mutex> hold(memo.lock);
    auto it = memo.entries.find(key.dir.string());
    // Only an existing entry for the same plug takes the key; otherwise it is not kept.
    if (it == memo.entries.end() || it->second->plugId != plugId)
        return;
    it->second->sealedSigningKey = sealed;
    it->second->signingKey = std::move(signingKey);
}

void ForgetPulledKeys()
{
    Memo &memo = TheMemo();
    std::lock_guard<std::mutex> hold(memo.lock);
    // Rereads each key's plugged file: a pulled key reads empty and a replugged one has a new id,
    // so both differ from the stored id.
    std::erase_if(memo.entries, [](const auto &item) { return item.second->key.PlugId() != item.second->plugId; });
}

} // namespace qel::softkey
