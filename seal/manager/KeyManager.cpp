#include "KeyManager.h"

#include "seal/cert/CASNCertificate.h"
#include "platform/barrier/exception_barrier.h"

#include <cstring>
#include <utility>
#include <vector>

namespace qel::seal {

namespace {

// The key serial number at the start of a record. A DEVINFO serial may be
// longer than the record's field: it is cut to fit with a terminating zero.
void WriteKeySerial(const std::string &serial, CertInfo &record)
{
    const size_t n = std::min(serial.size(), sizeof record.keySerial - 1);
    std::memcpy(record.keySerial, serial.data(), n);
    record.keySerial[n] = '\0';
}

// The record of a key found or plugged in: zeroed, the CertInfo of the key's
// signing certificate when it can be read (no PIN), and the serial number.
std::unique_ptr<CertInfo> InsertionRecord(CUKey &key)
{
    auto record = std::make_unique<CertInfo>();
    std::vector<unsigned char> certificate(CERTIFICATE_BUFFER_CAPACITY);
    uint32_t length = static_cast<uint32_t>(certificate.size());
    std::string text;
    if (std::shared_ptr<HWUKeyCmd> command = key.HardwareCommand();
        command && command->ReadCertificate(true, certificate.data(), length, text) == 0) {
        CASNCertificate parsed(certificate.data(), length, CASNCertificate::Role::Signer,
                               CASNCertificate::Level::EndEntity);
        parsed.FillCertInfo(*record);
    }
    WriteKeySerial(key.SerialNumber(), *record);
    return record;
}

} // namespace

bool KeyManager::Start(KeyCallback callback, void *user)
{
    std::shared_ptr<std::atomic<bool>> stop;
    {
        std::lock_guard<std::mutex> guard(lifecycle_);
        if (stop_)
            return false;
        stop = stop_ = std::make_shared<std::atomic<bool>>(false);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        callback_ = callback;
        user_ = user;
    }
    Open(PLAIN_KEY_VENDOR, PLAIN_KEY_PRODUCT);
    Open(DISPLAY_KEY_VENDOR, DISPLAY_KEY_PRODUCT);
    if (callback) {
        KeyMap present;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            present = keys_;
        }
        for (const auto &[name, key] : present) {
            std::unique_ptr<CertInfo> record;
            {
                std::lock_guard<std::recursive_mutex> guard(lock_);
                record = InsertionRecord(*key);
            }
            callback(record.get(), 1, user);
        }
    }
    std::lock_guard<std::mutex> guard(lifecycle_);
    if (!stop->load()) {
        try {
            // Nothing may leave a thread's body: a watcher that cannot even
            // be set up (memory ran out) ends quietly.
            watch_ = std::thread([this, stop] {
                qel::RunGuarded([&] { Watch(stop, PLAIN_KEY_VENDOR, PLAIN_KEY_PRODUCT); }, [](qel::Fault) noexcept {});
            });
        } catch (...) {
            // Without its thread the manager is not started: a later Start may try again.
            stop_.reset();
            throw;
        }
    }
    return true;
}

void KeyManager::Stop()
{
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread watch;
    {
        std::lock_guard<std::mutex> guard(lifecycle_);
        stop = std::move(stop_);
        watch = std::move(watch_);
    }
    if (stop)
        stop->store(true);
    std::string text;
    for (auto [vendorId, productId] :
         {std::pair{PLAIN_KEY_VENDOR, PLAIN_KEY_PRODUCT}, std::pair{DISPLAY_KEY_VENDOR, DISPLAY_KEY_PRODUCT}}) {
        CUKey kind(vendorId, productId);
        if (std::shared_ptr<HWUKeyCmd> command = kind.HardwareCommand())
            command->CancelWaitForDeviceEvent(text);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        keys_.clear();
        pulled_.clear();
    }
    if (watch.joinable()) {
        if (watch.get_id() == std::this_thread::get_id())
            watch.detach();
        else
            watch.join();
    }
}

std::shared_ptr<CSigUKey> KeyManager::FindBySerial(const char *serial) const
{
    if (!serial)
        return nullptr;
    for (const auto &[name, key] : keys_)
        if (key->SerialNumber() == serial)
            return key;
    return nullptr;
}

void KeyManager::Open(uint32_t vendorId, uint32_t productId)
{
    HWUKeyCmd command(Tokix::GetTokixInstance(vendorId, productId));
    CUkeyDesc list;
    std::string text;
    command.Enumerate(list, text); // keeps what it found before a key that cannot be read
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const std::shared_ptr<CUkeyDesc> &entry : list.entries)
        keys_[entry->deviceName] = std::make_shared<CSigUKey>(*entry);
}

void KeyManager::Watch(std::shared_ptr<std::atomic<bool>> stop, uint32_t vendorId, uint32_t productId)
{
    CUKey watcher(vendorId, productId);
    const std::shared_ptr<HWUKeyCmd> command = watcher.HardwareCommand();
    while (!stop->load()) {
        std::string name;
        uint32_t eventVendor = 0, eventProduct = 0, event = 0;
        if (command->WaitForDeviceEvent(name, eventVendor, eventProduct, event) != 0) {
            std::this_thread::sleep_for(WATCH_PAUSE);
            continue;
        }
        std::unique_lock<std::recursive_mutex> guard(lock_);
        if (stop->load())
            break;
        // An event that cannot be handled (memory ran out) is dropped like
        // one that cannot be read; the thread goes on watching.
        const bool reported = qel::RunGuarded(
            [&] {
                return event == DEV_EVENT_INSERTED ? OnPlugged(*command, name, vendorId, productId) : OnPulled(name);
            },
            [](qel::Fault) noexcept { return false; });
        guard.unlock();
        if (reported)
            std::this_thread::sleep_for(WATCH_PAUSE);
    }
}

bool KeyManager::OnPlugged(HWUKeyCmd &watcher, const std::string &name, uint32_t vendorId, uint32_t productId)
{
    std::shared_ptr<CUkeyDesc> desc;
    std::string text;
    if (watcher.OpenDeviceInfo(name, desc, text) != 0)
        return false;
    desc->vendorId = vendorId;
    desc->productId = productId;
    auto key = std::make_shared<CSigUKey>(*desc);
    keys_[name] = key;
    pulled_.erase(name);
    const std::unique_ptr<CertInfo> record = InsertionRecord(*key);
    if (callback_)
        callback_(record.get(), 1, user_);
    return true;
}

bool KeyManager::OnPulled(const std::string &name)
{
    const auto it = keys_.find(name);
    if (it == keys_.end())
        return false;
    auto record = std::make_unique<CertInfo>();
    WriteKeySerial(it->second->SerialNumber(), *record);
    if (callback_)
        callback_(record.get(), 0, user_);
    // The callback may have emptied the map.
    if (const auto left = keys_.find(name); left != keys_.end()) {
        left->second->WipePin();
        pulled_[name] = std::move(left->second);
        keys_.erase(left);
    }
    return true;
}

} // namespace qel::seal
