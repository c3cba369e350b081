// The services' signing blocks and seal preparation on software keys, each
// key with an SM2 key, a certificate and a seal of its own.
#include "services/keys/KeySigner.h"
#include "services/keys/SealImages.h"
#include "services/keys/SealLibrary.h"
#include "seal/interface/Tessra2.h"

#include "tests/services/support/ServiceKeyKit.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qel::services::KeyRecord;
using qel::services::KeyTable;
using Bytes = std::vector<unsigned char>;

// Push maker for the table that always yields empty text. These tests never read the table's
// pushes.
std::string NoPush(const KeyRecord &, KeyTable::Change)
{
	return {};
}

// A buffer a slot handed out, freed as the document core frees it.
template <class Byte>
struct Handed {
	// Stays null when a slot hands nothing out. The refused and absent cases check exactly that.
	Byte *data = nullptr;
	// -1 until a slot writes a length. bytes() reads this many bytes only when data is set.
	int length = -1;
	~Handed() { std::free(data); }
	Bytes bytes() const { return data ? Bytes(data, data + length) : Bytes(); }
};

// One page asker shared by every call. The PIN guard keys its counts per asker and per serial.
const qel::services::PinAsker kPage{"origin https://a.example"};

struct TwoKeys : ::testing::Test {
	void SetUp() override
	{
		// Both keys exist before the library is built, so its start-up report fills the table with
		// two records.
		keys.AddTwo();
		// The library is emplaced only after the keys are added. It reports the keys already
		// present on the calling thread, which is why the count can be asserted at once.
		library.emplace(table);
		ASSERT_TRUE(library->ready());
		ASSERT_EQ(table.count(), 2);
	}
	// Later plugs and pulls reach the table from the library's own thread. This polls every 5 ms
	// for up to 10 s until the count matches.
	bool WaitForCount(int count)
	{
		const auto end = std::chrono::steady_clock::now() + 10s;
		while (table.count() != count && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(5ms);
		return table.count() == count;
	}
	Bytes PublicKey(const std::string &serial)
	{
		const auto point = keys.keys.at(serial).key.public_key();
		return Bytes(point.begin(), point.end());
	}

	qel::test::ServiceKeyKit keys;
	KeyTable table{NoPush};
	std::optional<qel::services::SealLibrary> library;
	qel::test::TempDir guard_folder;
	// The guard gets default settings, no tries function and a clock fixed at 1000000 ms. Time
	// never moves for it during a test.
	qel::services::KeyWork work{table,
		qel::services::PinGuard(guard_folder.path(), {}, nullptr, [] { return std::chrono::milliseconds(1000000); })};
	qel::services::KeySigner signer{work};
};

TEST_F(TwoKeys, TheSignerSlotsAnswerForTheKeyTheBlockNames)
{
	for (const char *serial : {"K0001", "K0002"}) {
		SCOPED_TRACE(serial);
		// Dereferenced directly: a valid PIN always yields a block. The slots below are called
		// through its user_data and key_serial exactly as the core would call them.
		const signer_params block = *signer.params(kPage, serial, qel::kit::kKeyPin);
		EXPECT_STREQ(block.usage, SIGNER_USAGE_ALL_FILE);
		EXPECT_STREQ(block.pin, qel::kit::kKeyPin);
		Handed<unsigned char> key;
		EXPECT_EQ(block.signer_key(block.user_data, block.key_serial, &key.data, &key.length), 1);
		EXPECT_EQ(key.bytes(), PublicKey(serial));
		Handed<char> subject;
		EXPECT_EQ(block.signer_subject(block.user_data, block.key_serial, &subject.data, &subject.length), 1);
		// Each key's certificate subject begins with its own cn. rfind(cn, 0) == 0 tests that
		// prefix.
		const std::string cn = serial == std::string("K0001") ? "cn=3701000012345Signer," : "cn=3702000054321Second,";
		EXPECT_EQ(std::string(subject.data).rfind(cn, 0), 0u) << subject.data;
		// The length a slot reports excludes the terminating zero.
		EXPECT_EQ(static_cast<int>(std::strlen(subject.data)), subject.length);
	}
	// Each PIN is either shorter than SIGNER_PIN_SIZE and kept whole in the block, or gets no
	// block at all. A PIN is never cut to fit.
	for (const size_t length : {1, 19, 20, 31, 32}) {
		const std::string pin(length, '1');
		const auto fitted = signer.params(kPage, "K0001", pin);
		EXPECT_EQ(fitted ? std::optional<std::string>(fitted->pin) : std::nullopt,
			length < SIGNER_PIN_SIZE ? std::optional<std::string>(pin) : std::nullopt)
			<< length << ": the PIN whole, or no block";
	}
	// An unknown serial still gets a block. Its key and subject slots answer 0 and hand out no
	// buffer.
	const signer_params absent = *signer.params(kPage, "K0009", qel::kit::kKeyPin);
	Handed<unsigned char> key;
	EXPECT_EQ(absent.signer_key(absent.user_data, absent.key_serial, &key.data, &key.length), 0);
	EXPECT_EQ(key.data, nullptr);
	Handed<char> subject;
	EXPECT_EQ(absent.signer_subject(absent.user_data, absent.key_serial, &subject.data, &subject.length), 0);
	EXPECT_EQ(subject.data, nullptr);
}

TEST_F(TwoKeys, ASignatureMadeOnTheKeyIsReadBackByTheOtherSlots)
{
	const signer_params block = *signer.params(kPage, "K0002", qel::kit::kKeyPin);
	int reserved = 0;
	// Passing a null digest and null output asks only for the room to reserve. The size comes back
	// both as the result and through reserved.
	const int size =
		block.sign_digest(block.user_data, block.key_serial, block.pin, nullptr, 32, block.usage, nullptr, &reserved);
	EXPECT_GT(size, 0);
	EXPECT_EQ(reserved, size);

	const Bytes digest(32, 0x5A);
	Handed<unsigned char> signature;
	const int made = block.sign_digest(block.user_data, block.key_serial, block.pin, digest.data(), 32, block.usage,
		&signature.data, &signature.length);
	ASSERT_GT(made, 0);
	ASSERT_EQ(signature.length, made);
	EXPECT_LE(made, size);
	// Reads one byte past the signature, so the slot's buffer holds made + 1 bytes.
	EXPECT_EQ(signature.data[made], 0) << "a zero byte after the signature";

	// The same digest verifies with 1. A digest differing in every byte fails with 0.
	EXPECT_EQ(block.verify_digest(block.user_data, block.key_serial, digest.data(), 32, signature.data, made), 1);
	const Bytes other(32, 0x5B);
	EXPECT_EQ(block.verify_digest(block.user_data, block.key_serial, other.data(), 32, signature.data, made), 0);
	EXPECT_EQ(block.check_certificate(block.user_data, signature.data, made), 1);
	Handed<unsigned char> key;
	EXPECT_EQ(block.key_from_signature(block.user_data, signature.data, made, &key.data, &key.length), 1);
	EXPECT_EQ(key.bytes(), PublicKey("K0002"));
	Handed<char> subject;
	EXPECT_GT(block.subject_from_signature(block.user_data, signature.data, made, &subject.data, &subject.length), 0);
	EXPECT_EQ(std::string(subject.data).rfind("cn=3702000054321Second,", 0), 0u);

	// A signature whose bytes were changed: its seal no longer checks out.
	Bytes changed = signature.bytes();
	// Flips the lowest bit of the middle byte.
	changed[changed.size() / 2] ^= 0x01;
	EXPECT_EQ(block.check_certificate(block.user_data, changed.data(), static_cast<int>(changed.size())), 0);

	Handed<unsigned char> refused;
	// A 31-byte digest is refused before signing and leaves the buffer null.
	EXPECT_EQ(block.sign_digest(block.user_data, block.key_serial, block.pin, digest.data(), 31, block.usage,
				  &refused.data, &refused.length),
		0);
	EXPECT_EQ(refused.data, nullptr);

	// A block with a wrong PIN signs nothing.
	const signer_params wrong = *signer.params(kPage, "K0002", "00000000");
	EXPECT_EQ(wrong.sign_digest(wrong.user_data, wrong.key_serial, wrong.pin, digest.data(), 32, wrong.usage,
				  &refused.data, &refused.length),
		0);
	EXPECT_EQ(refused.data, nullptr);
	// The wrong PIN reached the key once, so the store counts one refused try.
	EXPECT_EQ(keys.RetriesLeft("K0002"), 9);
}

bool IsTransparentRing(const std::filesystem::path &path, unsigned colour)
{
	std::ifstream in(path, std::ios::binary);
	const Bytes png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	int w = 0, h = 0;
	unsigned char *rgba = decode_png_rgba(png.data(), png.size(), &w, &h);
	if (!rgba)
		return false;
	const unsigned char *corner = rgba;
	// With w = 64 this is the pixel at row 32, column 59. Its offset is (32*64 + 59) * 4 bytes,
	// since each RGBA pixel takes four bytes.
	const unsigned char *ring = rgba + (32 * w + 32 + 27) * 4;
	const bool ok =
		w == 64 && corner[3] == 0 && ring[3] == 255 && ring[0] == (colour >> 16 & 0xFF) && ring[2] == (colour & 0xFF);
	std::free(rgba);
	return ok;
}

TEST_F(TwoKeys, ASealImageIsWrittenOncePerPlugInTheFolderGiven)
{
	qel::test::TempDir dir;
	const qel::services::SealImageFolder images(dir.path());
	const auto image = images.path_of("K0002");
	EXPECT_EQ(image, dir.path() / "K0002.png");

	// On success this writes the PNG and sets seal_image_made on the table record.
	auto prepared = qel::services::prepare_seal(work, images, *table.find("K0002"), kPage, qel::kit::kKeyPin);
	EXPECT_TRUE(prepared.outcome);
	EXPECT_EQ(prepared.image_path, image);
	EXPECT_TRUE(IsTransparentRing(image, 0x2040D0));
	EXPECT_TRUE(table.find("K0002")->seal_image_made);

	std::filesystem::remove(image);
	// seal_image_made is still set, so no image is written again after the file is deleted.
	qel::services::prepare_seal(work, images, *table.find("K0002"), kPage, qel::kit::kKeyPin);
	EXPECT_FALSE(std::filesystem::exists(image)) << "made once while the key stays plugged";

	// Pulling the key drops its record. Plugging it again creates a fresh record with the flag
	// clear, so the image is written once more.
	keys.Pull("K0002");
	ASSERT_TRUE(WaitForCount(1));
	keys.Plug("K0002");
	ASSERT_TRUE(WaitForCount(2));
	qel::services::prepare_seal(work, images, *table.find("K0002"), kPage, qel::kit::kKeyPin);
	EXPECT_TRUE(IsTransparentRing(image, 0x2040D0)) << "a key plugged again gets its image again";
}

TEST_F(TwoKeys, AWrongPinReadsNoSealAndWritesNoImage)
{
	qel::test::TempDir dir;
	const qel::services::SealImageFolder images(dir.path());
	// A wrong PIN stops before the seal is read. No file is written and the flag stays clear.
	const auto prepared = qel::services::prepare_seal(work, images, *table.find("K0001"), kPage, "00000000");
	EXPECT_EQ(prepared.outcome.refusal, qel::services::KeyRefusal::wrong_pin);
	EXPECT_FALSE(std::filesystem::exists(images.path_of("K0001")));
	EXPECT_FALSE(table.find("K0001")->seal_image_made);
}

TEST(SealImageFolder, NamesFromSerialsAreDistinctPlainFileNames)
{
	const qel::services::SealImageFolder images("/seals");
	struct Case {
		const char *serial, *file;
	} cases[] = {
		{"K0001", "/seals/K0001.png"},
		{"../K1", "/seals/_2E_2E_2FK1.png"},
		{"a/b", "/seals/a_2Fb.png"},
		{"a_2Fb", "/seals/a_5F2Fb.png"},
		{"..", "/seals/_2E_2E.png"},
		{"c:x y", "/seals/c_3Ax_20y.png"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(images.path_of(c.serial), c.file) << c.serial;
}

} // namespace
