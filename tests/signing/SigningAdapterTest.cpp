// The signing block made from an adapter: each slot hands out what the
// adapter answers by one rule (malloc'd, a zero byte after the length), and
// nothing at all when it has nothing, no length output, or no memory.
#include "signing/SigningAdapter.h"
#include "tests/seal/kit/SealKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace qel::signing;

// Seven bytes, so a successful slot-two call here returns 7 and hands out a 7-byte buffer.
const Bytes kSignature = {0x30, 0x05, 0x02, 0x01, 0x07, 0x02, 0x00};
// Thirty-two bytes, matching the digest length passed to sign_digest in these tests.
const Bytes kDigest(32, 0xA5);

// Installed as adapter.allocate so that any allocation the block asks for fails, driving the "no
// memory" cases where nothing may be handed out.
void *no_memory(size_t)
{
	return nullptr;
}

// An adapter whose signer makes kSignature (or nothing) and records what it
// was asked.
struct RecordingAdapter {
	// The signer lambda captures this, so a copy of a RecordingAdapter would still record into the
	// original; the tests therefore build each one in place and use it there.
	RecordingAdapter(bool signs, bool allocates)
	{
		adapter.sign = [this, signs](const SignRequest &request) -> std::optional<Bytes> {
			// Each call is recorded, probes included, so a test can check which digest, PIN and
			// probe flag reached the signer; asked stays empty if the signer was never called.
			asked.emplace_back(request.digest.begin(), request.digest.end());
			pins.emplace_back(request.pin);
			probes.push_back(request.probe);
			return signs ? std::optional<Bytes>(kSignature) : std::nullopt;
		};
		// Only when allocates is false is the allocator replaced; otherwise the adapter keeps the
		// allocator it was built with.
		if (!allocates)
			adapter.allocate = no_memory;
	}
	SigningAdapter adapter;
	std::vector<Bytes> asked;
	std::vector<std::string> pins;
	std::vector<bool> probes;
};

// A missing digest or output pointer turns the call into a length probe, answered by signing 32
// zero bytes and returning the length without handing out a buffer; a missing length pointer or a
// failing signer or allocator gives 0.
TEST(SigningAdapter, SlotTwoHandsOutTheSignatureOrNothing)
{
	struct Case {
		const char *name;
		bool digest, out, length_out, signs, allocates;
		int result;      // of the slot, also the length handed out
		bool handed_out; // a buffer came out
	} cases[] = {
		{"signature", true, true, true, true, true, 7, true},
		{"length probe without a digest", false, false, true, true, true, 7, false},
		{"length probe with a digest but no output", true, false, true, true, true, 7, false},
		{"no length output", true, true, false, true, true, 0, false},
		{"the signer fails", true, true, true, false, true, 0, false},
		{"the probe's signer fails", false, false, true, false, true, 0, false},
		{"no memory", true, true, true, true, false, 0, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A fresh adapter per case keeps one case's recorded calls out of the next case's checks.
		RecordingAdapter recording(c.signs, c.allocates);
		signer_params block = signer_params_for(recording.adapter, "K0001");
		// The PIN is set before the call so that pins[0] can show it reached the signer.
		ASSERT_TRUE(set_signer_pin(block, "12345678"));
		unsigned char *signature = nullptr;
		int length = -1;
		const int result =
			block.sign_digest(block.user_data, block.key_serial, block.pin, c.digest ? kDigest.data() : nullptr, 32,
				block.usage, c.out ? &signature : nullptr, c.length_out ? &length : nullptr);
		EXPECT_EQ(result, c.result);
		EXPECT_EQ(signature != nullptr, c.handed_out);
		if (c.length_out) {
			// On success the length equals the result, 7 here; on failure the slot must not write
			// it, so the initial -1 remains.
			EXPECT_EQ(length, c.result ? c.result : -1) << "a failed slot leaves the length as it was";
		}
		if (signature) {
			EXPECT_EQ(Bytes(signature, signature + length), kSignature);
			// Reading signature[length] is within the buffer only because the block allocates one
			// byte past the length for this zero; the buffer came from malloc, so free releases
			// it.
			EXPECT_EQ(signature[length], 0) << "a zero byte follows";
			std::free(signature);
		}
		if (!recording.asked.empty()) {
			// A probe asks for a signature over 32 zero bytes.
			EXPECT_EQ(recording.asked[0], c.digest && c.out ? kDigest : Bytes(32, 0));
			// The signer is told it is probing exactly when digest or output pointer was missing,
			// the same condition that chose the zero digest above.
			EXPECT_EQ(recording.probes[0], !(c.digest && c.out));
			EXPECT_EQ(recording.pins[0], "12345678");
		}
	}
}

// When the adapter supplies signature_length, a probe is answered by it and the signer is never
// asked; the lambda answers only a probe with an empty digest and the usage SIGNER_USAGE_ALL_FILE,
// so 3000 also proves the block passed those.
TEST(SigningAdapter, AProbeOfItsOwnLeavesTheKeyAlone)
{
	RecordingAdapter recording(true, true);
	recording.adapter.signature_length = [](const SignRequest &request) -> std::optional<int> {
		return request.probe && request.digest.empty() && request.text == SIGNER_USAGE_ALL_FILE
			? std::optional<int>(3000)
			: std::nullopt;
	};
	signer_params block = signer_params_for(recording.adapter, "K0001");
	int length = 0;
	EXPECT_EQ(block.sign_digest(block.user_data, block.key_serial, block.pin, nullptr, 32, block.usage, nullptr,
				  &length),
		3000);
	EXPECT_EQ(length, 3000);
	// An empty record shows the probe did not use the key at all.
	EXPECT_TRUE(recording.asked.empty());
}

TEST(SigningAdapter, TheSigningKeyAndSubjectOrNothing)
{
	struct Case {
		const char *name;
		const char *serial;
		bool length_out, allocates;
		bool answered;
	} cases[] = {
		{"the key", "K0001", true, true, true},
		{"another serial", "K0009", true, true, false},
		{"no serial", nullptr, true, true, false},
		{"no length output", "K0001", false, true, false},
		{"no memory", "K0001", true, false, false},
	};
	const Bytes point(65, 0x04);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		SigningAdapter adapter;
		adapter.key = [&](std::string_view serial) {
			// Only K0001 has a key, so "another serial" and the null serial must both fail.
			return serial == "K0001" ? std::optional<Bytes>(point) : std::nullopt;
		};
		adapter.subject = [](std::string_view serial) {
			// Twenty bytes with a NUL after the first 15, so the test expects the subject cut at
			// the NUL: "cn=Signer,o=Org" is 15 characters and the handed-out length is 15.
			return serial == "K0001" ? std::optional<std::string>(std::string("cn=Signer,o=Org\0junk", 20))
									 : std::nullopt;
		};
		if (!c.allocates)
			adapter.allocate = no_memory;
		signer_params block = signer_params_for(adapter, "K0001");
		unsigned char *key = nullptr;
		char *subject = nullptr;
		int key_length = -1, subject_length = -1;
		// The slot's int return is compared with the bool answered, so success must be nonzero and
		// failure zero.
		EXPECT_EQ(block.signer_key(block.user_data, c.serial, &key, c.length_out ? &key_length : nullptr), c.answered);
		EXPECT_EQ(block.signer_subject(block.user_data, c.serial, &subject, c.length_out ? &subject_length : nullptr),
			c.answered);
		// ASSERT rather than EXPECT, because the lines below read through key and subject when
		// answered is true.
		ASSERT_EQ(key != nullptr, c.answered);
		ASSERT_EQ(subject != nullptr, c.answered);
		if (c.answered) {
			EXPECT_EQ(Bytes(key, key + key_length), point);
			EXPECT_STREQ(subject, "cn=Signer,o=Org") << "cut at the NUL";
			EXPECT_EQ(subject_length, 15);
		} else {
			// A failing slot must leave the caller's lengths untouched, so they keep their initial
			// -1.
			EXPECT_EQ(key_length, -1);
			EXPECT_EQ(subject_length, -1);
		}
		// free on a null pointer does nothing, so both are freed whatever the case.
		std::free(key);
		std::free(subject);
	}
}

TEST(SigningAdapter, StoredSignaturesAreReadForTheirSignerCertificate)
{
	qel::kit::SealWorld world;
	const Bytes signature = world.Signature(world.DefaultSignatureSpec());
	const int length = static_cast<int>(signature.size());
	const Bytes garbage(40, 0x30);
	SigningAdapter adapter;
	signer_params block = signer_params_for(adapter, "K0001");

	// Without a check_certificate of the caller's, the block answers whether a signer certificate
	// can be read out of the stored signature; 40 bytes of the same value hold none.
	EXPECT_EQ(block.check_certificate(block.user_data, signature.data(), length), 1);
	EXPECT_EQ(block.check_certificate(block.user_data, garbage.data(), 40), 0);
	unsigned char *key = nullptr;
	int key_length = 0;
	ASSERT_EQ(block.key_from_signature(block.user_data, signature.data(), length, &key, &key_length), 1);
	const auto point = world.signerKey.public_key();
	EXPECT_EQ(Bytes(key, key + key_length), Bytes(point.begin(), point.end()));
	std::free(key);
	char *subject = nullptr;
	int subject_length = 0;
	ASSERT_EQ(block.subject_from_signature(block.user_data, signature.data(), length, &subject, &subject_length), 1);
	// The subject is 30 characters long, which is the length expected next.
	EXPECT_STREQ(subject, "cn=Test Signer,o=Test Org,c=CN");
	EXPECT_EQ(subject_length, 30);
	std::free(subject);

	key = nullptr;
	subject = nullptr;
	EXPECT_EQ(block.key_from_signature(block.user_data, garbage.data(), 40, &key, &key_length), 0);
	EXPECT_EQ(block.subject_from_signature(block.user_data, garbage.data(), 40, &subject, &subject_length), 0);
	// The block holds the adapter by address (user_data equals &adapter below), so changing the
	// adapter after signer_params_for still changes what the block does.
	adapter.allocate = no_memory;
	EXPECT_EQ(block.key_from_signature(block.user_data, signature.data(), length, &key, &key_length), 0);
	// With allocation failing, key_from_signature returns 0 and leaves key null; subject is still
	// null from the garbage call above.
	EXPECT_EQ(key, nullptr);
	EXPECT_EQ(subject, nullptr);

	// A check of the caller's own replaces the presence of a certificate.
	adapter.check_certificate = [](ByteView) { return false; };
	EXPECT_EQ(block.check_certificate(block.user_data, signature.data(), length), 0);
}

TEST(SigningAdapter, VerificationIsTheAdaptersAndAnEmptySlotFails)
{
	SigningAdapter adapter;
	signer_params block = signer_params_for(adapter, "K0001");
	// A default adapter has no verifier, so verification gives 0, and it has no signer, so both a
	// real signature request and a probe give 0 and leave the length at -1.
	EXPECT_EQ(block.verify_digest(block.user_data, "K0001", kDigest.data(), 32, kSignature.data(), 7), 0);
	unsigned char *signature = nullptr;
	int length = -1;
	EXPECT_EQ(block.sign_digest(block.user_data, "K0001", "", kDigest.data(), 32, "x", &signature, &length), 0);
	EXPECT_EQ(block.sign_digest(block.user_data, "K0001", "", nullptr, 32, "x", nullptr, &length), 0);
	EXPECT_EQ(length, -1);

	adapter.verify = [](std::string_view serial, ByteView digest, ByteView signature) {
		return serial == "K0001" && digest.size() == 32 && signature.size() == 7;
	};
	EXPECT_EQ(block.verify_digest(block.user_data, "K0001", kDigest.data(), 32, kSignature.data(), 7), 1);
	// A null digest gives 0 even though the verifier would accept any 32-byte digest with a 7-byte
	// signature.
	EXPECT_EQ(block.verify_digest(block.user_data, "K0001", nullptr, 32, kSignature.data(), 7), 0);
}

TEST(SigningAdapter, TheBlockKeepsASerialCutToItsFieldAndOnlyAWholePin)
{
	SigningAdapter adapter;
	// A 50-character serial is kept as its first 39 characters, and the block's usage starts as
	// SIGNER_USAGE_ALL_FILE with an empty PIN.
	signer_params block = signer_params_for(adapter, std::string(50, 'S'));
	EXPECT_EQ(block.user_data, &adapter);
	EXPECT_EQ(std::string(block.key_serial), std::string(39, 'S'));
	EXPECT_STREQ(block.usage, SIGNER_USAGE_ALL_FILE);
	EXPECT_STREQ(block.pin, "");

	// Nineteen characters fit; twenty are refused and clear the PIN, and a PIN with an embedded
	// NUL is refused as well.
	EXPECT_TRUE(set_signer_pin(block, std::string(19, '7')));
	EXPECT_EQ(std::string(block.pin), std::string(19, '7'));
	EXPECT_FALSE(set_signer_pin(block, std::string(20, '7')));
	EXPECT_STREQ(block.pin, "") << "a PIN that does not fit leaves none";
	EXPECT_FALSE(set_signer_pin(block,
		std::string("12\0"
					"34",
			5)));
}

} // namespace
