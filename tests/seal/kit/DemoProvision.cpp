// seal-kit-demo: the demo material of the document service, made by the
// seal test kit: trust roots of a made-up certificate chain, a seal signed
// by a made-up seal maker, and a software key holding the seal with its
// signer's key and certificate. Demo material only: none of it is trusted
// anywhere else.
//   seal-kit-demo <trust folder> <key store folder>
// The key's PIN is the setting QEL_DEMO_PIN (default 12345678); it is never
// printed.
#include "KeyKit.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <trust folder> <key store folder>\n", argv[0]);
        return 2;
    }
    const char *pin = std::getenv("QEL_DEMO_PIN");
    try {
        qel::kit::SealWorld world(argv[1]);
        qel::kit::Sm2Key signerKey;
        qel::kit::CertSpec signer;
        signer.subject = {{"C", "CN", qel::kit::tag::Printable},
                          {"O", "913700000000000000Demo Organisation"},
                          {"CN", "3700000000000Demo Signer"}};
        const qel::kit::Bytes certificate = world.sender.Issue(signer, signerKey);
        qel::kit::SealSpec seal = qel::kit::WithSealPicture(world.DefaultSealSpec());
        seal.name = "演示专用章";
        seal.esId = qel::kit::Raw("ES-DEMO-0001");
        seal.certList = {certificate};

        qel::kit::KeySetup key;
        key.serial = "DEMO0001";
        key.pin = pin && *pin ? pin : qel::kit::kKeyPin;
        key.key = signerKey;
        key.certificate = certificate;
        key.seal = world.Seal(seal);
        qel::softkey::CreateKey(argv[2], qel::kit::KeySpecOf(world, key));

        std::printf("DEMO MATERIAL ONLY: a made-up certificate chain, seal and key, trusted nowhere else.\n"
                    "  trust roots: %s\n  software key %s in the store %s (PIN: the setting QEL_DEMO_PIN)\n",
                    argv[1], key.serial.c_str(), argv[2]);
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "seal-kit-demo: %s\n", error.what());
        return 1;
    }
}
