// Writes seed inputs for the seal reader fuzzer into a folder: a signer
// certificate, a seal and seal signatures of the test kit, each behind the
// first byte that sends it to its reader.
#include "tests/seal/kit/SealKit.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    qel::kit::SealWorld world;
    qel::kit::SignatureSpec spec = world.DefaultSignatureSpec();
    const auto write = [&](const char *name, unsigned char reader, const qel::kit::Bytes &bytes) {
        std::string text(1, static_cast<char>(reader));
        text.append(bytes.begin(), bytes.end());
        qel::test::write_file(folder + "/" + name, text);
    };
    write("certificate", 0, world.signerCert);
    write("seal", 1, spec.seal);
    write("signature", 2, world.Signature(spec));
    spec.sequenceAlgorithm = true;
    spec.timeStamp = qel::kit::Raw("stamp");
    write("signature-stamped", 2, world.Signature(spec));
    return 0;
}
