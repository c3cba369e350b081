/*
 * Bridges the signing cores' C callback block to a SigningAdapter. signer_params_for stores the
 * adapter's address as user data and points each slot at a function here. Each function turns raw
 * pointers and lengths into views, calls the adapter's matching slot and copies results out
 * through the adapter's allocator. Since only the adapter's address is kept, the adapter must
 * outlive every use of the block. A PIN is added afterwards with set_signer_pin. Key and subject
 * taken from a signature always come from the certificate record read from it.
 */
#include "SigningAdapter.h"

#include "standins/cartouche/Cartouche.h"
#include "wire/AnsiText.h"
#include "wire/Json.h"
#include "wire/Utf8Text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qel::signing {

namespace {

SigningAdapter *adapter_of(void *user)
{
	return static_cast<SigningAdapter *>(user);
}

// A null pointer or a length of zero or less gives an empty view, so later checks see no bytes
// rather than reading from the pointer.
ByteView view(const unsigned char *bytes, int length)
{
	return bytes && length > 0 ? ByteView(bytes, static_cast<size_t>(length)) : ByteView();
}

std::string_view text_of(const char *text)
{
	return text ? std::string_view(text) : std::string_view();
}

// The copy-out rule of every slot: with an out pointer, a buffer of the
// adapter's allocator holding the bytes and one zero byte after them, and
// the length; without one, the length only. Nothing is written when there
// is no length output, the bytes do not fit an int or no memory comes.
bool hand_out(const SigningAdapter &adapter, std::span<const char> bytes, void **out, int *out_length)
{
	// The cap keeps both the length and the length plus its zero byte within an int.
	if (!out_length || bytes.size() > static_cast<size_t>(INT32_MAX - 1))
		return false;
	if (out) {
		auto *copy = static_cast<char *>(adapter.allocate(bytes.size() + 1));
		if (!copy)
			return false;
		std::copy(bytes.begin(), bytes.end(), copy);
		copy[bytes.size()] = 0;
		*out = copy;
	}
	*out_length = static_cast<int>(bytes.size());
	return true;
}

// Returns the length on success and 0 otherwise, so an empty result also counts as failure for
// callers that test for more than zero.
template <class Byte>
int hand_out_bytes(const SigningAdapter &adapter, const Bytes &bytes, Byte **out, int *out_length)
{
	const std::span<const char> chars(reinterpret_cast<const char *>(bytes.data()), bytes.size());
	return hand_out(adapter, chars, reinterpret_cast<void **>(out), out_length) ? *out_length : 0;
}

// A subject as the cores take texts: in the ANSI charset, cut at a NUL.
int hand_out_subject(const SigningAdapter &adapter, std::string_view stored, char **out, int *out_length)
{
	// The stored subject is cut at its first NUL before conversion; a text that cannot be put into
	// ANSI gives 0.
	const auto text = wire::to_ansi(wire::utf8_text(stored.substr(0, stored.find('\0'))).c_str());
	if (!text || !hand_out(adapter, *text, reinterpret_cast<void **>(out), out_length))
		return 0;
	return 1;
}

std::optional<CertInfo> signer_certificate(const unsigned char *signature, int length)
{
	CertInfo record{};
	if (!signature || length <= 0 || !GetCertFromSignature(signature, length, &record) || record.subject[0] == '\0')
		return std::nullopt;
	return record;
}

int check_certificate(void *user, const unsigned char *signature, int length)
{
	const SigningAdapter *adapter = adapter_of(user);
	if (!adapter || !signature || length <= 0)
		return 0;
	// The adapter's own check wins. Without one, a signature passes when a certificate with a
	// non-empty subject can be read from it.
	if (adapter->check_certificate)
		return adapter->check_certificate(view(signature, length)) ? 1 : 0;
	return signer_certificate(signature, length) ? 1 : 0;
}

// The request is taken by value, so the probe's changes stay local. Without a length slot, a probe
// signature over an all-zero digest of digest_size bytes is made, and its size becomes the length.
std::optional<int> probe_length(const SigningAdapter &adapter, SignRequest request)
{
	if (adapter.signature_length)
		return adapter.signature_length(request);
	if (!adapter.sign)
		return std::nullopt;
	static constexpr std::array<unsigned char, digest_size> zeros{};
	request.digest = zeros;
	request.probe = true;
	const auto signature = adapter.sign(request);
	return signature ? std::optional<int>(static_cast<int>(signature->size())) : std::nullopt;
}

int sign_digest(void *user, const char *serial, const char *pin, const unsigned char *digest, int digest_length,
	const char *text, unsigned char **signature, int *signature_length)
{
	const SigningAdapter *adapter = adapter_of(user);
	if (!adapter || !signature_length)
		return 0;
	SignRequest request{text_of(serial), text_of(pin), {}, text_of(text), true};
	// A missing digest or output pointer turns the call into a length query, answered with the
	// length and no buffer.
	if (!digest || !signature) {
		const auto length = probe_length(*adapter, request);
		if (!length || *length <= 0)
			return 0;
		*signature_length = *length;
		return *length;
	}
	if (digest_length <= 0 || !adapter->sign)
		return 0;
	request.digest = view(digest, digest_length);
	request.probe = false;
	const auto made = adapter->sign(request);
	return made && !made->empty() ? hand_out_bytes(*adapter, *made, signature, signature_length) : 0;
}

int verify_digest(void *user, const char *serial, const unsigned char *digest, int digest_length,
	const unsigned char *signature, int signature_length)
{
	const SigningAdapter *adapter = adapter_of(user);
	if (!adapter || !adapter->verify || !digest || digest_length <= 0 || !signature || signature_length <= 0)
		return 0;
	return adapter->verify(text_of(serial), view(digest, digest_length), view(signature, signature_length)) ? 1 : 0;
}

int key_from_signature(void *user, const unsigned char *signature, int length, unsigned char **key, int *key_length)
{
	const SigningAdapter *adapter = adapter_of(user);
	const auto record = adapter ? signer_certificate(signature, length) : std::nullopt;
	if (!record)
		return 0;
	// The stated key length is held within the record's array. A negative length gives 0 bytes and
	// so a result of 0, and a length past the array is cut to the array's size.
	const size_t size = static_cast<size_t>(std::clamp(record->publicKeyLength, 0, int(sizeof record->publicKey)));
	return hand_out_bytes(*adapter, Bytes(record->publicKey, record->publicKey + size), key, key_length) > 0;
}

int subject_from_signature(void *user, const unsigned char *signature, int length, char **subject, int *subject_length)
{
	const SigningAdapter *adapter = adapter_of(user);
	const auto record = adapter ? signer_certificate(signature, length) : std::nullopt;
	if (!record)
		return 0;
	// strnlen stops at the array's end, so a subject field with no NUL still gives a bounded view.
	return hand_out_subject(*adapter,
		std::string_view(record->subject, strnlen(record->subject, sizeof record->subject)), subject, subject_length);
}

int signer_key(void *user, const char *serial, unsigned char **key, int *key_length)
{
	const SigningAdapter *adapter = adapter_of(user);
	const auto found = adapter && adapter->key && serial ? adapter->key(serial) : std::nullopt;
	// An empty key is refused, just as a missing key slot or serial is.
	return found && !found->empty() && hand_out_bytes(*adapter, *found, key, key_length) > 0 ? 1 : 0;
}

int signer_subject(void *user, const char *serial, char **subject, int *subject_length)
{
	const SigningAdapter *adapter = adapter_of(user);
	const auto found = adapter && adapter->subject && serial ? adapter->subject(serial) : std::nullopt;
	return found ? hand_out_subject(*adapter, *found, subject, subject_length) : 0;
}

} // namespace

signer_params signer_params_for(SigningAdapter &adapter, std::string_view serial)
{
	// The block starts zeroed, so the PIN stays empty until set_signer_pin fills it.
	signer_params block{};
	block.user_data = &adapter;
	wire::copy_to_field(block.key_serial, serial);
	wire::copy_to_field(block.usage, SIGNER_USAGE_ALL_FILE);
	block.check_certificate = check_certificate;
	block.sign_digest = sign_digest;
	block.verify_digest = verify_digest;
	block.key_from_signature = key_from_signature;
	block.subject_from_signature = subject_from_signature;
	block.signer_key = signer_key;
	block.signer_subject = signer_subject;
	return block;
}

bool set_signer_pin(signer_params &block, std::string_view pin)
{
	// The PIN must be at least one byte shorter than the field and may hold no NUL of its own. A
	// refused PIN wipes the field so that no earlier PIN stays in the block.
	if (pin.size() >= sizeof block.pin || pin.find('\0') != std::string_view::npos) {
		std::memset(block.pin, 0, sizeof block.pin);
		return false;
	}
	wire::copy_to_field(block.pin, pin);
	return true;
}

} // namespace qel::signing
