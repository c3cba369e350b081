// Writes the seeds of the document fuzzers into <folder>/ofd and
// <folder>/pdf: fixture packages and PDFs, unsigned and signed (SM2 through
// the fake signer, and PKCS#7 from a PFX file).
#include "dllVelinM.h"
#include "fake_signer.h"
#include "ofd_fixture.h"
#include "pdf_fixture.h"
#include "pdf_test_support.h"
#include "temp_dir.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace qel::test;

namespace {

// A 1x1 PNG for the seal picture.
const char kPng[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
                    "\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0"
                    "\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// The document at path signed by method with signer, saved to out.
bool sign_and_save(const std::string &path, const char *method, const void *signer, const char *password,
                   const std::string &seal, const std::string &out)
{
    core_session *session = dllVelinMInit();
    dllVelinMOpen(session, path.c_str());
    const int saved = path.ends_with(".ofd") ? 0 : 1;
    bool ok = dllVelinMSignDo(session, method, signer, password, 1, {10, 20, 50, 60}, "Signature1", seal.c_str()) == 0
              && dllVelinMSave(session, out.c_str()) == saved;
    dllVelinMClose(session);
    dllVelinMExit(&session);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder + "/ofd");
    std::filesystem::create_directories(folder + "/pdf");
    TempDir dir;
    const std::string seal = dir.file("seal.png");
    write_file(seal, std::string(kPng, sizeof kPng - 1));
    FakeSigner signer;
    signer_params params = signer.params();
    Credentials credentials;
    make_credentials(credentials, "Seed Signer");
    write_pfx(dir.file("signer.pfx"), credentials, "secret");

    OfdFixture::a4(2).write(folder + "/ofd/two-pages");
    OfdFixture::a4(1).write(dir.file("one.ofd"));
    bool ok = sign_and_save(dir.file("one.ofd"), "SM2SM3-QEL", &params, nullptr, seal, folder + "/ofd/signed");

    const Bytes pdf = make_pdf(1);
    write_file(dir.file("one.pdf"), std::string(pdf.begin(), pdf.end()));
    write_file(folder + "/pdf/unsigned", std::string(pdf.begin(), pdf.end()));
    ok = sign_and_save(dir.file("one.pdf"), "SM2SM3-QEL", &params, nullptr, "", folder + "/pdf/signed-sm2") && ok;
    ok = sign_and_save(dir.file("one.pdf"), "SHA1", dir.file("signer.pfx").c_str(), "secret", "",
                       folder + "/pdf/signed-pkcs7") && ok;
    if (!ok)
        std::fprintf(stderr, "a signed seed could not be made\n");
    return ok ? 0 : 1;
}
