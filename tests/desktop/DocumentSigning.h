// Documents signed through the gateway's signing callbacks: a scripted
// service that signs as the seal kit's signer, and a one-page PDF and OFD
// signed by the document core, saved, reopened and verified.
#pragma once

#include "wire/Base64.h"
#include "FakeService.h"
#include "tests/seal/kit/SealKit.h"
#include "desktop/logic/seals/SealList.h"
#include "wire/Utf8Text.h"
#include "core/include/dllVelinM.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "seal/signature/CASNSignature.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace qel::desktop::test {

// Scripts the service to sign digests as the world's signer under the seal
// (the world's default seal when none is given), and to verify them with
// the seal library.
inline void ScriptKitSigning(FakeService &service, const kit::SealWorld &world, kit::Bytes seal = {})
{
    service.handlers["ws_SignOnHash"] = [&world, seal](const cJSON &request) {
        const auto digest = qel::wire::base64_decode(qel::wire::get_text(&request, "hash")).value_or(kit::Bytes{});
        kit::SignatureSpec spec = world.DefaultSignatureSpec();
        if (!seal.empty())
            spec.seal = seal;
        spec.dataHash = kit::Bytes{0}; // no unused bits
        spec.dataHash.insert(spec.dataHash.end(), digest.begin(), digest.end());
        const kit::Bytes signature = world.Signature(spec);
        qel::wire::Json reply(cJSON_CreateObject());
        cJSON_AddNumberToObject(reply.get(), "code", 1);
        cJSON_AddStringToObject(reply.get(), "signature",
                                qel::wire::base64_encode(signature.data(), signature.size()).c_str());
        cJSON_AddNumberToObject(reply.get(), "signatureLen", static_cast<double>(signature.size()));
        return PrintJson(reply.get());
    };
    service.handlers["ws_VerifyOnHash"] = [](const cJSON &request) {
        const auto signature =
            qel::wire::base64_decode(qel::wire::get_text(&request, "signature")).value_or(kit::Bytes{});
        const auto digest = qel::wire::base64_decode(qel::wire::get_text(&request, "hash")).value_or(kit::Bytes{});
        seal::CASNSignature check(signature.data(), signature.size(), true);
        return R"({"code":1,"verify":)" + std::to_string(check.VerifyHash(digest.data(), digest.size())) + "}";
    };
}

// A seal list entry of a key serial with the subject and public key.
inline std::shared_ptr<SealListItem> ListedSeal(const char *serial, const char *subject, const kit::Bytes &pk)
{
    auto item = std::make_shared<SealListItem>();
    qel::wire::copy_to_field(item->info.sn, serial);
    qel::wire::copy_to_field(item->info.subject, subject);
    std::copy(pk.begin(), pk.end(), item->info.pk);
    item->info.pkLen = static_cast<int>(pk.size());
    return item;
}

// The world's signer as a listed seal of the key serial.
inline std::shared_ptr<SealListItem> SignerSeal(const kit::SealWorld &world, const char *serial)
{
    const auto point = world.signerKey.public_key();
    return ListedSeal(serial, "cn=Test Signer,o=Test Org,c=CN", kit::Bytes(point.begin(), point.end()));
}

// The stored signature of each document that signed, saved and verified
// (digest good, nothing changed); each failed step is reported.
inline std::vector<std::vector<unsigned char>> SignPdfAndOfd(const qel::test::TempDir &dir, signer_params params)
{
    const std::string picture = dir.file("seal.png");
    qel::test::write_png(picture, 80, 80, {200, 20, 20});
    const std::vector<unsigned char> pdf = qel::test::make_pdf(1);
    std::ofstream(dir.file("in.pdf"), std::ios::binary)
        .write(reinterpret_cast<const char *>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    qel::test::OfdFixture::a4(1).write(dir.file("in.ofd"));

    std::vector<std::vector<unsigned char>> signatures;
    const struct Kind {
        const char *extension;
        velinm_rect box;
        int saved; // what the save answers when it saved
    } kinds[] = {{"pdf", {100, 100, 200, 200}, 1}, {"ofd", {20, 20, 60, 60}, 0}};
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.extension);
        const std::string in = dir.file(std::string("in.") + kind.extension);
        const std::string out = dir.file(std::string("out.") + kind.extension);
        std::unique_ptr<core_session, void (*)(core_session *)> session(dllVelinMInit(),
                                                                        [](core_session *s) { dllVelinMExit(&s); });
        sign_info info[4] = {};
        verify_result result = {};
        int length = 0;
        if (dllVelinMOpen(session.get(), in.c_str()) != 0 ||
            dllVelinMSignDo(session.get(), "SM2SM3-QEL", &params, nullptr, 1, kind.box, "Gateway1", picture.c_str()) !=
                0 ||
            dllVelinMSave(session.get(), out.c_str()) != kind.saved || dllVelinMOpen(session.get(), out.c_str()) != 0 ||
            dllVelinMSignList(session.get(), info) != 1 ||
            dllVelinMSignVerify(session.get(), "SM2SM3-QEL", &params, info[0].name, &result) != 0 ||
            dllVelinMGetSignatureData(session.get(), info[0].name, nullptr, &length) != 0) {
            ADD_FAILURE() << "not signed, saved and verified";
            continue;
        }
        EXPECT_EQ(result.digest_result, 0);
        EXPECT_EQ(result.changed, 0);
        std::vector<unsigned char> stored(static_cast<size_t>(length));
        EXPECT_EQ(dllVelinMGetSignatureData(session.get(), info[0].name, stored.data(), &length), 0);
        signatures.push_back(std::move(stored));
    }
    return signatures;
}

} // namespace qel::desktop::test
