/*
 * Creates, plugs and pulls software keys from a KeySpec, throwing std::runtime_error for every
 * problem. CreateKey checks the spec and writes every file of the key into a hidden temporary
 * folder. It then renames that folder to the device name, removing it if any step throws. The PIN
 * record and the signing key are both written with the same new master key.
 */
#include "Provision.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "PinRecord.h"
#include "SigningKey.h"

namespace fs = std::filesystem;

namespace qel::softkey {

namespace {

[[noreturn]] void Fail(const std::string &what)
{
    throw std::runtime_error(what);
}

std::string_view Text(const Bytes &bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

void WriteOrFail(const fs::path &file, std::string_view data, mode_t mode)
{
    if (!WriteFileAtomic(file, data, mode))
        Fail("cannot write " + file.string());
}

// The key of the PEM text, after checking that it is an SM2 key.
PKey SigningKeyOf(const std::string &pem)
{
    // A null BIO yields a null key, which the check below reports like any unusable key.
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    PKey key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (!key || !EVP_PKEY_is_a(key.get(), "SM2"))
        Fail("the private key is not an SM2 key in PEM form");
    return key;
}

void CheckSpec(const KeySpec &spec)
{
    if (!IsValidDeviceName(DeviceNameOf(spec)))
        Fail("invalid device name: 1 to 63 characters of A-Z a-z 0-9 . _ -");
    // Printable ASCII runs from 0x20 to 0x7E, so tabs and newlines are refused and the serial
    // stays on one line of the device file.
    if (spec.serial.empty() || spec.serial.size() > 31 ||
        !std::all_of(spec.serial.begin(), spec.serial.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
        Fail("invalid serial number: 1 to 31 printable ASCII characters");
    if (CheckPinFormat(spec.pin) != SAR_OK)
        Fail("invalid PIN: 6 to 16 characters");
    if (spec.maxRetries == 0)
        Fail("the retry count must be at least 1");
    if (spec.certificate.empty())
        Fail("a signing certificate is required");
    for (const auto &[name, data] : spec.files)
        if (!IsValidFileName(name))
            Fail("invalid application file name: " + name);
    if (!spec.confirmation.empty() && spec.kind != DeviceKind::display)
        Fail("a confirmation sequence needs a display key");
}

// Writes the whole key into dir, which is not yet visible under its device name.
void WriteKey(const KeyFolder &key, const KeySpec &spec)
{
    WriteOrFail(key.Info(), "kind=" + std::string(KindName(spec.kind)) + "\nserial=" + spec.serial + "\n", 0644);
    PKey signingKey = SigningKeyOf(spec.privateKeyPem);
    SecretKey master;
    if (!NewSecretKey(master))
        Fail("cannot make the key's master key");
    // The master key is stored only wrapped under the PIN, then handed to WriteSigningKey.
    if (!WritePin(key, spec.pin, spec.maxRetries, master))
        Fail("cannot write the PIN record");
    if (!WriteSigningKey(key, signingKey.get(), master))
        Fail("cannot write the private key");
    WriteOrFail(key.Certificate(), Text(spec.certificate), 0644);
    if (mkdir(key.Files().c_str(), 0700) != 0)
        Fail("cannot make " + key.Files().string());
    for (const auto &[name, data] : spec.files)
        WriteOrFail(key.Files() / name, Text(data), 0644);
    if (!spec.sealRecord.empty())
        WriteOrFail(key.SealRecord(), Text(spec.sealRecord), 0644);
    if (!spec.confirmation.empty()) {
        std::string words;
        for (uint16_t word : spec.confirmation) {
            char text[8];
            // Each word becomes four hex digits and a space, so 0x1a2b gives "1a2b "; the 8-byte
            // buffer holds those 5 characters and the NUL.
            std::snprintf(text, sizeof text, "%04x ", word);
            words += text;
        }
        WriteOrFail(key.Confirmation(), words + "\n", 0644);
    }
}

KeyFolder ExistingKey(const fs::path &store, const std::string &name)
{
    KeyFolder key(store, name);
    if (!IsValidDeviceName(name) || !key.ReadInfo())
        Fail("no key named " + name + " in " + store.string());
    return key;
}

} // namespace

std::string DeviceNameOf(const KeySpec &spec)
{
    // Without a name, the prefix is joined to the serial: serial A1 gives VORIDERO_HKEY_A1.
    return spec.name.empty() ? "VORIDERO_HKEY_" + spec.serial : spec.name;
}

void CreateKey(const fs::path &store, const KeySpec &spec)
{
    CheckSpec(spec);
    std::string name = DeviceNameOf(spec);
    std::error_code ec;
    fs::create_directories(store, ec);
    if (ec)
        Fail("cannot make the store " + store.string());
    // Gives a clear message early; the RENAME_NOREPLACE rename below still refuses to replace a
    // key made in the meantime.
    if (fs::exists(store / name))
        Fail("a key named " + name + " already exists");

    // Built under a hidden name and renamed into place, so the key libraries never see half a key.
    std::string temp = (store / ("." + name + ".XXXXXX")).string();
    // mkdtemp replaces XXXXXX in the buffer with a unique suffix, so temp then names the created
    // folder.
    if (!mkdtemp(temp.data()))
        Fail("cannot make a folder in " + store.string());
    try {
        // The KeyFolder is named after the temporary folder, so every write lands inside it.
        WriteKey(KeyFolder(store, fs::path(temp).filename().string()), spec);
        if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, (store / name).c_str(), RENAME_NOREPLACE) != 0)
            Fail("cannot move the key into place: " + name);
    } catch (...) {
        // Removes the partial folder and rethrows the first error; a removal failure stays in ec
        // and is not reported.
        fs::remove_all(temp, ec);
        throw;
    }
    // Plugging comes after the rename, so a plug failure throws but leaves the finished key in the
    // store.
    if (spec.plugged)
        PlugKey(store, name);
}

void PlugKey(const fs::path &store, const std::string &name)
{
    if (!Plug(ExistingKey(store, name)))
        Fail("cannot plug in " + name);
}

void PullKey(const fs::path &store, const std::string &name)
{
    if (!Pull(ExistingKey(store, name)))
        Fail("cannot pull out " + name);
}

} // namespace qel::softkey
