// The exports of Avouch when allocation fails inside them: each answers its
// failure (no token, no fields) and leaves the caller's output as it was,
// instead of letting the exception reach its C caller. A failure inside the
// seal library only costs a field its verification.
#include "clients/avouch/Avouch.h"
#include "tests/clients/support/RegistryStandIn.h"
#include "tests/seal/kit/SealKit.h"
#include "tests/support/failing_allocation.h"
#include "sm3/sm3.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qel::test {
namespace {

using kit::Bytes;

// A PDF whose one field holds a seal signature over its byte ranges, made
// with the Z value of the signer's key, so that the listing verifies it.
std::string SignedPdf(const kit::SealWorld &world)
{
    const std::string head =
        "%PDF-1.7\n1 0 obj\n<</Fields[2 0 R]>>\nendobj\n2 0 obj\n<</FT/Sig/T(S)/V 3 0 R>>\nendobj\n"
        "3 0 obj\n<</Type/Sig/M(D:20240615120000+08'00')/ByteRange[";
    const std::string tail = ">>>\nendobj\n";
    constexpr size_t kRoom = 8192; // hexadecimal digits; zero bytes after the signature are dropped
    std::string ranges(4 * 11 - 1, ' ');
    const size_t b = head.size() + ranges.size() + std::string("]/Contents").size();
    const size_t c = b + kRoom + 2;
    char text[64];
    std::snprintf(text, sizeof text, "%-10d %-10zu %-10zu %-10zu", 0, b, c, tail.size());
    ranges = text;
    const std::string before = head + ranges + "]/Contents";

    const auto key = world.signerKey.public_key();
    sm3_ctx ctx;
    sm3_init_z(&ctx, SM2_DEFAULT_IDENTIFIER, key.data() + 1, key.data() + 33);
    sm3_update(&ctx, before.data(), before.size());
    sm3_update(&ctx, tail.data(), tail.size());
    kit::SignatureSpec spec = world.DefaultSignatureSpec();
    sm3_final(&ctx, spec.dataHash.data());

    std::string hex;
    for (const unsigned char byte : world.Signature(spec)) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 15];
    }
    hex.resize(kRoom, '0');
    return before + "<" + hex + ">" + tail;
}

bool IsListing(const std::vector<char> &out)
{
    const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(out.data()), cJSON_Delete);
    return cJSON_IsArray(cJSON_GetObjectItemCaseSensitive(root.get(), "list"));
}

TEST(AvouchFault, ListingsAnswerNoFieldsAndLeaveTheOutputAlone)
{
    kit::SealWorld world;
    const std::string pdf = SignedPdf(world);
    TempDir dir;
    const std::string path = dir.file("signed.pdf");
    write_file(path, pdf);
    const std::vector<char> untouched(1 << 16, 'x');
    std::vector<char> out;
    const struct {
        const char *name;
        int (*list)(const std::string &pdf, const std::string &path, std::vector<char> &out);
    } cases[] = {
        {"AVO_DoX",
         [](const std::string &pdf, const std::string &, std::vector<char> &out) {
             return AVO_DoX(pdf.data(), static_cast<int>(pdf.size()), out.data(), static_cast<int>(out.size()));
         }},
        {"AVO_DoFile",
         [](const std::string &, const std::string &path, std::vector<char> &out) {
             return AVO_DoFile(path.c_str(), out.data(), static_cast<int>(out.size()));
         }},
    };
    for (const auto &c : cases) {
        out = untouched;
        FailEachAllocationInTurn(
            c.name, [&] { return c.list(pdf, path, out); },
            [&](int count, long allowed) {
                if (count == 0) {
                    EXPECT_TRUE(out == untouched) << allowed << " allocations";
                    return false;
                }
                EXPECT_EQ(count, 1) << allowed << " allocations";
                EXPECT_TRUE(IsListing(out)) << allowed << " allocations";
                const bool verified = std::string(out.data()).find("\"verify\":1") != std::string::npos;
                out = untouched;
                return verified;
            });
    }
}

TEST(AvouchFault, ARegistryQueryAnswersNoToken)
{
    RegistryStandIn standIn;
    LoopbackHttpServer &registry = standIn.registry;
    // One answer serves as the token answer and as the query answer, so the
    // script stays in step whichever request a failed run got to.
    const std::string answer = R"({"access_token":"t0","success":true,"code":0,"data":{"sealValid":true}})";
    registry.Reply(200, answer);
    registry.Reply(200, answer);
    size_t served = 0;
    FailEachAllocationInTurn(
        "AVO_Do",
        [] {
            struct Outcome {
                int result, status, found, valid;
            } o{7, 7, 7, 7};
            char message[64] = "";
            o.result = AVO_Do("913700001234567890", "Seal", &o.status, &o.found, &o.valid, message, sizeof message);
            return o;
        },
        [&](const auto &o, long allowed) {
            for (const size_t n = registry.Requests().size(); served < n; ++served)
                registry.Reply(200, answer);
            if (o.result == 0 && o.status == 200 && o.found == 1 && o.valid == 1)
                return true;
            EXPECT_TRUE(o.result == -1 || o.result == 0) << allowed << " allocations: " << o.result;
            EXPECT_EQ(o.found, 0) << allowed << " allocations";
            EXPECT_EQ(o.valid, 0) << allowed << " allocations";
            EXPECT_NE(o.status, 200) << allowed << " allocations";
            return false;
        });
}

} // namespace
} // namespace qel::test
