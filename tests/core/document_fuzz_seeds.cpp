// Writes the seeds of the document fuzzers into <folder>/ofd and
// <folder>/pdf: fixture packages and PDFs, unsigned and signed (SM2 through
// the fake signer, and PKCS#7 from a PFX file).
#include "core/include/dllVelinM.h"
#include "tests/support/fake_signer.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/core/pdf/pdf_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_image.h"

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
    // Each call works on its own session: it opens the input, signs it, saves to out, then closes
    // and releases it, so every seed is signed from the file on disk.
    core_session *session = dllVelinMInit();
    dllVelinMOpen(session, path.c_str());
    // The expected return of the save depends on the input's type: 0 when path ends in ".ofd", 1
    // otherwise, as for the PDFs below; any other return makes ok false.
    const int saved = path.ends_with(".ofd") ? 0 : 1;
    // The && skips the save when signing does not return 0. The box {10, 20, 50, 60}, the integer
    // 1 and the name Signature1 are the same for every seed; the seal is passed as a path and is
    // empty for the PDFs.
    bool ok =
        dllVelinMSignDo(session, method, signer, password, 1, {10, 20, 50, 60}, "Signature1", seal.c_str()) == 0 &&
        dllVelinMSave(session, out.c_str()) == saved;
    // Reached on success and failure alike, so the session is closed and released even when
    // signing or saving failed; Exit takes the session's address.
    dllVelinMClose(session);
    dllVelinMExit(&session);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Exactly one argument, the seed folder; misuse exits with 2, kept apart from the 1 returned
    // below when a signed seed fails.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // create_directories does nothing for folders that already exist, so the tool can run again
    // over the same folder and overwrite its seeds; it throws on a filesystem error.
    std::filesystem::create_directories(folder + "/ofd");
    std::filesystem::create_directories(folder + "/pdf");
    // Inputs that are not seeds themselves (the seal picture, the PFX, and the unsigned package
    // and PDF that get signed) go into this temporary folder.
    TempDir dir;
    const std::string seal = dir.file("seal.png");
    // The explicit length keeps the zero bytes inside the picture, and sizeof kPng - 1 drops the
    // terminating zero the string literal adds.
    write_file(seal, std::string(kPng, sizeof kPng - 1));
    FakeSigner signer;
    // The fake signer's parameters, passed by address as the signer of each SM2SM3-QEL signature
    // below.
    signer_params params = signer.params();
    Credentials credentials;
    // A PFX holding these credentials, protected by "secret", the password given with it to the
    // SHA1 signature of the PDF.
    make_credentials(credentials, "Seed Signer");
    write_pfx(dir.file("signer.pfx"), credentials, "secret");

    OfdFixture::a4(2).write(folder + "/ofd/two-pages");
    // Entries stored rather than deflated, so that mutations reach the XML:
    // a page with objects of each kind and a signature over it.
    OfdFixture::a4(1)
        .stored(true)
        .set("OFD.xml",
             ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                                 "<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody>"))
        .set("Doc_0/Pages/Page_0/Content.xml",
             ofd_part_xml(
                 "Page",
                 "<ofd:Content><ofd:Layer ID=\"2\">"
                 "<ofd:PathObject ID=\"3\" Boundary=\"10 10 50 50\" Stroke=\"true\">"
                 "<ofd:AbbreviatedData>M 0 0 L 40 40 C 1 2 3 4 5 6 B 1 1 2 2 Q 1 1 2 2 A 1 1 0 0 1 5 5 Z"
                 "</ofd:AbbreviatedData></ofd:PathObject>"
                 "<ofd:TextObject ID=\"4\" Boundary=\"10 60 80 20\" Font=\"5\" Size=\"5\">"
                 "<ofd:TextCode X=\"0\" Y=\"5\" DeltaX=\"g 2 3\">Text</ofd:TextCode></ofd:TextObject>"
                 "<ofd:TextObject ID=\"6\" Boundary=\"10 80 80 20\" Font=\"5\" Size=\"5\" Stroke=\"true\">"
                 "<ofd:StrokeColor><ofd:RadialShd StartPoint=\"5 5\" EndPoint=\"5 5\" EndRadius=\"9\" Extend=\"3\">"
                 "<ofd:Segment><ofd:Color Value=\"0\"/></ofd:Segment><ofd:Segment><ofd:Color Value=\"1 2 3 4\"/>"
                 "</ofd:Segment></ofd:RadialShd></ofd:StrokeColor>"
                 "<ofd:Clips TransFlag=\"true\"><ofd:Clip><ofd:Area CTM=\"1 0 0 1 2 2\"><ofd:Path>"
                 "<ofd:AbbreviatedData>M 0 0 L 50 0 L 50 9 C</ofd:AbbreviatedData></ofd:Path></ofd:Area>"
                 "</ofd:Clip></ofd:Clips><ofd:CGTransform CodePosition=\"1\" CodeCount=\"2\" GlyphCount=\"1\">"
                 "<ofd:Glyphs>7</ofd:Glyphs></ofd:CGTransform>"
                 "<ofd:TextCode X=\"0\" Y=\"5\"><![CDATA[a<fi>]]>b</ofd:TextCode></ofd:TextObject>"
                 "<ofd:PathObject ID=\"7\" Boundary=\"10 100 50 50\" Fill=\"true\"><ofd:FillColor>"
                 "<ofd:AxialShd StartPoint=\"0 0\" EndPoint=\"50 0\"><ofd:Segment Position=\"0.5\">"
                 "<ofd:Color Value=\"#FF #00 #00\"/></ofd:Segment></ofd:AxialShd></ofd:FillColor>"
                 "<ofd:AbbreviatedData>M 0 0 L 50 0 L 50 50 C</ofd:AbbreviatedData></ofd:PathObject>"
                 "</ofd:Layer></ofd:Content>"))
        .set("Doc_0/Signs/Signatures.xml",
             ofd_part_xml("Signatures", "<ofd:MaxSignId>1</ofd:MaxSignId>"
                                        "<ofd:Signature ID=\"1\" BaseLoc=\"Sign_0/Signature.xml\"/>"))
        .set("Doc_0/Signs/Sign_0/Signature.xml",
             ofd_part_xml("Signature",
                          "<ofd:SignedInfo><ofd:References CheckMethod=\"1.2.156.10197.1.401\">"
                          "<ofd:Reference FileRef=\"/Doc_0/Document.xml\"><ofd:CheckValue>AAAA</ofd:CheckValue>"
                          "</ofd:Reference></ofd:References>"
                          "<ofd:StampAnnot ID=\"1\" PageRef=\"1\" Boundary=\"10 10 40 40\"/></ofd:SignedInfo>"
                          "<ofd:SignedValue>SignedValue.dat</ofd:SignedValue>"))
        .set("Doc_0/Signs/Sign_0/SignedValue.dat", "\x30\x06\x02\x01\x01\x02\x01\x01")
        .write(folder + "/ofd/stored-objects-signed");
    // The unsigned input for the SM2 seed stays in the temporary folder; only the signed result
    // lands among the seeds.
    OfdFixture::a4(1).write(dir.file("one.ofd"));
    // ok takes this result first; each later sign_and_save is and-ed into it with the call on the
    // left, so every seed is still attempted after a failure.
    bool ok = sign_and_save(dir.file("one.ofd"), "SM2SM3-QEL", &params, nullptr, seal, folder + "/ofd/signed");
    // The signed package as writers that put data descriptors after their
    // entries leave it, deflated and stored.
    const auto entries = zip_entries(read_file(folder + "/ofd/signed"));
    // The signed seed is read back and split into entries, then rebuilt with data descriptors:
    // once with the default compression, and once with deflate and descriptor_signature turned
    // off.
    write_file(folder + "/ofd/signed-descriptors", zip_image(entries, {.descriptor = true}).bytes());
    write_file(folder + "/ofd/signed-stored-descriptors",
               zip_image(entries, {.deflate = false, .descriptor = true, .descriptor_signature = false}).bytes());

    const Bytes pdf = make_pdf(1);
    // One PDF written twice: as the unsigned seed and as the temporary input both signatures start
    // from, so neither signs the other's output.
    write_file(dir.file("one.pdf"), std::string(pdf.begin(), pdf.end()));
    write_file(folder + "/pdf/unsigned", std::string(pdf.begin(), pdf.end()));
    ok = sign_and_save(dir.file("one.pdf"), "SM2SM3-QEL", &params, nullptr, "", folder + "/pdf/signed-sm2") && ok;
    // A PKCS#7 signature: the method is SHA1, the signer is the PFX file's path and the password
    // is the one it was written with.
    ok = sign_and_save(dir.file("one.pdf"), "SHA1", dir.file("signer.pfx").c_str(), "secret", "",
                       folder + "/pdf/signed-pkcs7") &&
         ok;
    // Unsigned seeds are written even when a signed one fails; exit code 1 then reports the
    // failure.
    if (!ok)
        std::fprintf(stderr, "a signed seed could not be made\n");
    return ok ? 0 : 1;
}
