// softkey: creates software keys in a key store, plugs them in and pulls them out.
// The PIN is read from standard input and never written anywhere but its hash.
#include <openssl/crypto.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "standins/softkey/store/Provision.h"

namespace fs = std::filesystem;
using namespace qel::softkey;

namespace {

// Printed after every UsageError message.
constexpr char kUsage[] =
    "usage:\n"
    "  softkey create --serial SERIAL --key KEY.pem --cert CERT.der [--name DEVICE] [--kind plain|display]\n"
    "                 [--file NAME=PATH]... [--seal-record PATH] [--retries N] [--confirm WORD,...]\n"
    "                 [--plugged] [--store DIR]          (the PIN is read from standard input)\n"
    "  softkey plug DEVICE [--store DIR]\n"
    "  softkey pull DEVICE [--store DIR]\n"
    "The store is --store, else QEL_SOFTKEY_STORE, else ~/.local/share/qel/softkey.\n";

// Thrown for bad command lines; main prints it with the usage text and exits with 2 rather than 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws with the path in the message when the file cannot be read.
Bytes ReadInput(const std::string &path)
{
    std::optional<Bytes> data = ReadWholeFile(path);
    if (!data)
        throw std::runtime_error("cannot read " + path);
    return *data;
}

template <typename Number>
Number ParseNumber(std::string_view text, int base, const char *what)
{
    Number value{};
    // The whole text must parse: "12a" and a value out of range for Number, such as "70000" for a
    // uint16_t, both throw.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size())
        throw UsageError(std::string("bad ") + what + ": " + std::string(text));
    return value;
}

std::vector<uint16_t> ParseConfirmation(std::string_view text)
{
    std::vector<uint16_t> words;
    // The loop runs while start <= size, so a text ending in a comma or an empty text gives one
    // empty word, which throws. It stops once start passes the end.
    for (size_t start = 0; start <= text.size();) {
        size_t comma = std::min(text.find(',', start), text.size());
        std::string_view word = text.substr(start, comma - start);
        // The prefix is optional: "0x9001,900a" gives {0x9001, 0x900A}; from_chars in base 16
        // takes either letter case.
        if (word.starts_with("0x"))
            word.remove_prefix(2);
        words.push_back(ParseNumber<uint16_t>(word, 16, "status word"));
        start = comma + 1;
    }
    return words;
}

// Reads the first line of standard input into spec.pin.
void ReadPin(KeySpec &spec)
{
    // Only the first line is read. A trailing CR from a CRLF line end is stripped next so it does
    // not become part of the PIN.
    std::getline(std::cin, spec.pin);
    if (!spec.pin.empty() && spec.pin.back() == '\r')
        spec.pin.pop_back();
}

int Run(int argc, char **argv)
{
    if (argc < 2)
        throw UsageError("no command");
    std::string_view command = argv[1];
    fs::path store = StoreFolder();
    KeySpec spec;
    std::string device;
    bool haveKey = false, haveCert = false;
    for (int i = 2; i < argc; ++i) {
        std::string_view option = argv[i];
        // Consumes the next argument by advancing i, so the loop does not treat it as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError(std::string(option) + " needs a value");
            return argv[++i];
        };
        // --store is checked before the command, so every command accepts it in any position.
        if (option == "--store") {
            store = value();
        } else if (command != "create") {
            // Commands other than create take exactly one positional argument, the device name;
            // any option other than --store is rejected.
            if (!device.empty() || option.starts_with("--"))
                throw UsageError("unexpected argument: " + std::string(option));
            device = option;
        } else if (option == "--serial") {
            spec.serial = value();
        } else if (option == "--name") {
            spec.name = value();
        } else if (option == "--kind") {
            std::optional<DeviceKind> kind = KindFromName(value());
            if (!kind)
                throw UsageError("the kind is plain or display");
            spec.kind = *kind;
        } else if (option == "--key") {
            Bytes pem = ReadInput(value());
            spec.privateKeyPem.assign(pem.begin(), pem.end());
            // The file bytes are wiped once copied into the spec; the spec's copy is wiped after
            // CreateKey.
            OPENSSL_cleanse(pem.data(), pem.size());
            haveKey = true;
        } else if (option == "--cert") {
            spec.certificate = ReadInput(value());
            haveCert = true;
        } else if (option == "--file") {
            std::string file = value();
            size_t eq = file.find('=');
            if (eq == std::string::npos)
                throw UsageError("--file takes NAME=PATH");
            spec.files.emplace_back(file.substr(0, eq), ReadInput(file.substr(eq + 1)));
        } else if (option == "--seal-record") {
            spec.sealRecord = ReadInput(value());
        } else if (option == "--retries") {
            spec.maxRetries = ParseNumber<uint32_t>(value(), 10, "retry count");
        } else if (option == "--confirm") {
            spec.confirmation = ParseConfirmation(value());
        } else if (option == "--plugged") {
            spec.plugged = true;
        } else {
            throw UsageError("unknown option: " + std::string(option));
        }
    }

    // Options are all checked before the PIN is read, so a bad command line exits without reading
    // standard input.
    if (command == "create") {
        if (spec.serial.empty() || !haveKey || !haveCert)
            throw UsageError("create needs --serial, --key and --cert");
        ReadPin(spec);
        try {
            CreateKey(store, spec);
        } catch (...) {
            OPENSSL_cleanse(spec.pin.data(), spec.pin.size());
            OPENSSL_cleanse(spec.privateKeyPem.data(), spec.privateKeyPem.size());
            throw;
        }
        OPENSSL_cleanse(spec.pin.data(), spec.pin.size());
        OPENSSL_cleanse(spec.privateKeyPem.data(), spec.privateKeyPem.size());
        // Prints the device name the key got, which is the generated one when --name was not
        // given.
        std::cout << DeviceNameOf(spec) << "\n";
        return 0;
    }
    if (device.empty())
        throw UsageError("no device name");
    if (command == "plug")
        PlugKey(store, device);
    else if (command == "pull")
        PullKey(store, device);
    else
        throw UsageError("unknown command: " + std::string(command));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return Run(argc, argv);
    } catch (const UsageError &e) {
        // Exit code 2 for usage errors, 1 for any other failure.
        std::cerr << "softkey: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "softkey: " << e.what() << "\n";
        return 1;
    }
}
