#include "KeyWork.h"

#include "keys/pins/KeyPinTries.h"
#include "seal/errors/ErrorCodes.h"
#include "seal/interface/Tessra2.h"
#include "signing/SealLibrarySigning.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qel::services {

namespace {

constexpr size_t digest_size = 32;

bool is_pin_code(unsigned code)
{
	return code >= seal::SKF_PIN_INCORRECT && code <= seal::SKF_PIN_LENGTH;
}

KeyOutcome refusal(KeyRefusal why, unsigned code = 0)
{
	KeyOutcome outcome;
	outcome.refusal = why;
	outcome.code = code;
	return outcome;
}

// A PIN the key refused: with the tries it has left, and locked when none is.
KeyOutcome refused_by_key(unsigned code, std::optional<int> tries)
{
	KeyOutcome outcome = refusal(KeyRefusal::wrong_pin, code);
	outcome.tries_left = tries;
	if (code == seal::SKF_PIN_LOCKED || outcome.tries_left == 0) {
		outcome.refusal = KeyRefusal::locked;
		outcome.code = seal::SKF_PIN_LOCKED;
	}
	return outcome;
}

KeyOutcome not_admitted(const PinAdmission &admission)
{
	KeyOutcome outcome;
	outcome.tries_left = admission.tries_left;
	switch (admission.verdict) {
	case PinAdmission::Verdict::paused:
		outcome.refusal = KeyRefusal::paused;
		outcome.wait = admission.wait;
		break;
	case PinAdmission::Verdict::held:
		outcome.refusal = KeyRefusal::held;
		break;
	case PinAdmission::Verdict::held_for_person:
		outcome.refusal = KeyRefusal::held_for_person;
		break;
	case PinAdmission::Verdict::unguarded:
		outcome.refusal = KeyRefusal::unguarded;
		break;
	case PinAdmission::Verdict::locked:
	case PinAdmission::Verdict::present:
		outcome.refusal = KeyRefusal::locked;
		outcome.code = seal::SKF_PIN_LOCKED;
		break;
	}
	return outcome;
}

} // namespace

// The PIN the seal library holds for each key, one the key accepted, kept
// as a digest under a key of this process, never as the PIN. Used under the
// key work's lock, with the library's PINs.
class KeyWork::HeldPins
{
public:
	HeldPins()
	{
		if (RAND_bytes(key_.data(), int(key_.size())) != 1)
			usable_ = false;
	}

	bool holds(const std::string &serial, std::string_view pin) const
	{
		const auto found = held_.find(serial);
		Digest digest;
		return found != held_.end() && digest_of(pin, digest) &&
			CRYPTO_memcmp(found->second.data(), digest.data(), digest.size()) == 0;
	}
	void remember(const std::string &serial, std::string_view pin)
	{
		Digest digest;
		if (digest_of(pin, digest))
			held_[serial] = digest;
	}
	void forget(const std::string &serial) { held_.erase(serial); }

private:
	using Digest = std::array<unsigned char, 32>;

	bool digest_of(std::string_view pin, Digest &digest) const
	{
		unsigned length = 0;
		return usable_ &&
			HMAC(EVP_sha256(), key_.data(), int(key_.size()), reinterpret_cast<const unsigned char *>(pin.data()),
				pin.size(), digest.data(), &length) &&
			length == digest.size();
	}

	std::array<unsigned char, 32> key_{};
	bool usable_ = true;
	std::map<std::string, Digest> held_;
};

// How a call takes the PIN: from the library, which is given it first
// unless it holds it already (held_or_given) or always (given: the call
// proves the PIN to the key, as opening a seal does), or as an argument of
// its own (a PIN change).
enum class KeyWork::PinRoute { held_or_given, given, call };

KeyWork::KeyWork(KeyTable &keys, PinGuard guard)
	: keys_(keys), guard_(std::move(guard)), held_(std::make_unique<HeldPins>())
{
	keys_.when_removed([this](std::string_view serial) { guard_.plugged_again(serial); });
}

KeyWork::~KeyWork()
{
	keys_.when_removed({});
}

// The call with the PIN, guarded on its way to the key; the guard learns
// the outcome of every PIN it let through, and a call that succeeds leaves
// the library holding held_after. Whether the key refused it is
// told by the library's code, or by the key's tries, which a code that
// another thread's call wrote over cannot hide.
KeyOutcome KeyWork::guarded(const PinAsker &asker, std::string_view serial, std::string_view pin, PinRoute route,
	std::string_view held_after, const std::function<bool()> &call)
{
	std::lock_guard<std::mutex> one_at_a_time(lock_);
	const std::string key(serial);
	if (!keys_.find(key))
		return refusal(KeyRefusal::absent);
	if (pin.empty() || pin.find('\0') != std::string_view::npos)
		return refusal(KeyRefusal::wrong_pin, seal::SKF_PIN_INVALID);
	const bool library_holds =
		route == PinRoute::held_or_given && held_->holds(key, pin) && !IsNeedInputPassword(key.c_str());
	std::optional<int> tries_before;
	if (!library_holds) {
		const PinAdmission admission = guard_.admit(key, asker);
		if (!admission.allowed())
			return not_admitted(admission);
		tries_before = admission.tries_left;
		if (route != PinRoute::call) {
			held_->forget(key);
			if (!SetKeyPassword(std::string(pin).c_str(), key.c_str())) {
				guard_.withdrawn(key, asker);
				return refusal(KeyRefusal::absent);
			}
		}
	}
	const bool done = call();
	const unsigned code = done ? 0 : GetErrCode();
	if (done) {
		if (!library_holds)
			guard_.accepted(key, asker);
		held_->remember(key, held_after);
		return {};
	}
	if (!keys_.find(key)) {
		if (!library_holds)
			guard_.withdrawn(key, asker);
		return refusal(KeyRefusal::absent);
	}
	// A length the key does not take, in a PIN change, is the new PIN's.
	const bool pin_code = is_pin_code(code) && !(route == PinRoute::call && code == seal::SKF_PIN_LENGTH);
	const std::optional<int> tries = pin_code || tries_before ? keys::key_pin_tries_left(key) : std::nullopt;
	if (pin_code || (tries && tries_before && *tries < *tries_before)) {
		held_->forget(key);
		guard_.refused(key, asker);
		return refused_by_key(pin_code ? code : seal::SKF_PIN_INCORRECT, tries);
	}
	if (!library_holds)
		guard_.withdrawn(key, asker);
	return refusal(KeyRefusal::failed, code);
}

KeyOutcome KeyWork::with_pin(const PinAsker &asker, std::string_view serial, std::string_view pin,
	const std::function<bool()> &call)
{
	return guarded(asker, serial, pin, PinRoute::held_or_given, pin, call);
}

// Opening a seal is where a person learns whether the PIN is right, and
// whether the key still takes one: the key is asked every time.
OpenedSeal KeyWork::open_seal(const PinAsker &asker, std::string_view serial, std::string_view pin, size_t name_kept)
{
	OpenedSeal opened;
	std::optional<std::string> name;
	opened.outcome = guarded(asker, serial, pin, PinRoute::given, pin, [&] {
		name = signing::seal_name_on_key(serial);
		return name.has_value();
	});
	if (name) {
		name->resize(std::min(name->size(), name_kept));
		opened.name = std::move(*name);
		opened.picture = signing::seal_picture_on_key(serial);
	}
	return opened;
}

DigestSignature KeyWork::sign_digest(const PinAsker &asker, std::string_view serial, std::string_view pin,
	std::span<const unsigned char> digest, std::string_view usage)
{
	DigestSignature made;
	if (digest.size() != digest_size) {
		made.outcome = refusal(KeyRefusal::failed);
		return made;
	}
	std::optional<signing::Bytes> signature;
	made.outcome = with_pin(asker, serial, pin, [&] {
		signature = signing::seal_library_signature(serial, digest, usage);
		return signature.has_value();
	});
	if (signature)
		made.signature = std::move(*signature);
	return made;
}

KeyOutcome KeyWork::change_pin(const PinAsker &asker, std::string_view serial, std::string_view pin,
	std::string_view new_pin)
{
	if (new_pin.empty() || new_pin.find('\0') != std::string_view::npos)
		return refusal(KeyRefusal::failed, seal::SKF_PIN_LENGTH);
	const std::string key(serial), old_text(pin), new_text(new_pin);
	// Once changed, the library holds the new PIN, which the key took.
	return guarded(asker, serial, pin, PinRoute::call, new_pin,
		[&] { return ModifyPin(old_text.c_str(), new_text.c_str(), key.c_str()) == 1; });
}

} // namespace qel::services
