/*
 * Runs one save of fuzzer bytes end to end and aborts when the outcome breaks what a save must
 * keep. probe_save writes the bytes into a per-process folder, opens them and records which seals
 * verify unchanged. It then adds one seal signed by a FakeSigner and saves incrementally in place.
 * A save that reports QEL_SAVED is reopened in a second session and checked for its page count,
 * its old seals and the new seal; any other result must leave the file byte for byte as written.
 * Folder makes the folder and the seal picture once, on first use, and removes them at exit.
 */
#include "save_probe.h"

#include "core/include/qel_core.h"
#include "tests/support/fake_signer.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace qel::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr const char *kMethod = "SM2SM3-QEL";

// A 1x1 PNG for the seal picture.
const char kPng[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
                    "\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0"
                    "\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// Aborts rather than returning, so the fuzzer keeps the input that broke the rule and the rule is
// named on stderr.
void Require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "save broke its promise: %s\n", what);
        std::abort();
    }
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::string &path, const void *data, size_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

// A folder of this process, on memory where there is one, so that the
// saves' syncs cost little; removed at exit.
const fs::path &Folder()
{
    static const fs::path folder = [] {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "qel-save-fuzz-XXXXXX").string();
        // mkdtemp replaces the six X's in place, which is why the pattern is a mutable string
        // whose data() is passed.
        if (!mkdtemp(pattern.data()))
            std::abort();
        // sizeof kPng counts the literal's closing NUL, so one is taken off to write only the
        // picture's bytes.
        WriteAll((fs::path(pattern) / "seal.png").string(), kPng, sizeof kPng - 1);
        // By exit the static is already initialized, so Folder() inside the handler returns the
        // same path.
        std::atexit([] { fs::remove_all(Folder()); });
        return fs::path(pattern);
    }();
    return folder;
}

bool VerifiesUnchanged(core_session *session, test::FakeSigner &signer, const std::string &name)
{
    signer_params params = signer.params();
    verify_result result{};
    // A seal counts only when the call returns 0 and the result reports both a matching digest and
    // no change.
    return dllVelinMSignVerify(session, kMethod, &params, name.c_str(), &result) == 0 && result.digest_result == 0 &&
           result.changed == 0;
}

// The names of the seals of the open document that verify unchanged; none
// when they cannot be listed.
std::set<std::string> Verifying(core_session *session, test::FakeSigner &signer)
{
    // Called first with no buffer to learn the count, then again to fill the records; a second
    // count that differs yields an empty set.
    const int count = dllVelinMSignList(session, nullptr);
    std::vector<sign_info> records(static_cast<size_t>(count > 0 ? count : 0));
    std::set<std::string> good;
    if (count <= 0 || dllVelinMSignList(session, records.data()) != count)
        return good;
    for (const sign_info &record : records) {
        // strnlen bounds the name by the record's field, so a name that fills the whole field
        // without a terminator is still read.
        const std::string name(record.name, strnlen(record.name, sizeof record.name));
        if (VerifiesUnchanged(session, signer, name))
            good.insert(name);
    }
    return good;
}

} // namespace

void probe_save(SavedKind kind, const unsigned char *data, size_t size)
{
    // Every input reuses the same file name, so each call overwrites the previous call's document.
    const std::string path = (Folder() / (kind == SavedKind::pdf ? "doc.pdf" : "doc.ofd")).string();
    const std::string seal = (Folder() / "seal.png").string();
    WriteAll(path, data, size);
    test::FakeSigner signer(test::FakeSigner::Form::SealSignature);
    signer_params params = signer.params();

    core_session *session = dllVelinMInit();
    const int pages = qelCoreOpen(session, path.c_str());
    // Bytes that do not open as a document with pages leave no save to check.
    if (pages <= 0) {
        dllVelinMExit(&session);
        return;
    }
    const std::set<std::string> before = Verifying(session, signer);
    dllVelinMCanDoSign(session);
    const int signed_ =
        dllVelinMSignDo(session, kMethod, &params, nullptr, 1, {10, 10, 40, 40}, "FuzzSeal", seal.c_str());
    const int saved = qelCoreSave(session, path.c_str(), QEL_SAVE_INCREMENTAL | QEL_SAVE_IN_PLACE);
    dllVelinMClose(session);
    dllVelinMExit(&session);

    if (saved != QEL_SAVED) {
        // A save that did not report QEL_SAVED must leave exactly the input bytes on disk.
        Require(ReadAll(path) == std::string(reinterpret_cast<const char *>(data), size),
                "a failed save changed the file");
        return;
    }
    // A PDF seal is looked up by its name; an OFD one's name is its new
    // identifier, found among those listed.
    core_session *check = dllVelinMInit();
    // A fresh session is used, so the results come from the saved file and not from the state of
    // the session that saved it.
    Require(qelCoreOpen(check, path.c_str()) == pages, "the saved file has other pages");
    for (const std::string &name : before)
        Require(VerifiesUnchanged(check, signer, name), "a seal that verified does not verify after the save");
    // The new seal is expected only when signing returned 0; otherwise only the old seals are
    // checked.
    if (signed_ == 0 && kind == SavedKind::pdf)
        Require(VerifiesUnchanged(check, signer, "FuzzSeal"),
                "the new seal is not in the saved file or does not verify");
    if (signed_ == 0 && kind == SavedKind::ofd)
        Require(Verifying(check, signer).size() > before.size(),
                "the new seal is not in the saved file or does not verify");
    dllVelinMClose(check);
    dllVelinMExit(&check);
}

} // namespace qel::fuzz
