// The key work every service does, free of any protocol: a key's seal
// opened, a digest signed, a PIN changed, each on a key of the service's
// table with the PIN and whom it comes from as arguments. A service builds one over its key table
// and PIN guard and hands it to its commands and its signing blocks.
// A PIN reaches the key only through the PIN guard (PinGuard.h), and,
// but for opening a seal, only when the seal library does not hold it
// already as one the key accepted, so the key sees it once however many
// calls of a signing follow. An empty PIN never reaches the key.
#ifndef QEL_SERVICES_KEY_WORK_H
#define QEL_SERVICES_KEY_WORK_H

#include "KeyTable.h"
#include "PinGuard.h"
#include "core/include/signer_params.h"
#include "signing/SealLibrarySeal.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::services {

// Why a key call gave nothing.
enum class KeyRefusal {
	none,
	absent,          // no present key has the serial
	wrong_pin,       // the key refused the PIN
	locked,          // the key takes no PIN any more (its tries are spent)
	paused,          // too many refused PINs of this asker of late: none of its goes to the key for a while
	held,            // the key is down to the tries the guard keeps: plug it in again to try a PIN
	held_for_person, // the same, and then only a PIN a person types into a PIN prompt of this machine
	unguarded,       // the guard cannot keep the key's state: no PIN goes to the key
	failed,          // anything else: the seal library's code says what
};

struct KeyOutcome {
	KeyRefusal refusal = KeyRefusal::none;
	unsigned code = 0;             // the seal library's code of a refusal by the key, else 0
	std::optional<int> tries_left; // as the key told, when it did
	std::chrono::seconds wait{0};  // paused: until PINs go to the key again

	explicit operator bool() const { return refusal == KeyRefusal::none; }
};

struct OpenedSeal {
	KeyOutcome outcome;
	std::string name;                                 // at most the bytes asked for
	std::optional<signing::SealPictureOnKey> picture; // none when the key has none the services take
};

struct DigestSignature {
	KeyOutcome outcome;
	std::vector<unsigned char> signature;
};

class KeyWork
{
public:
	// Learns from the table of every key pulled out (the guard then lets
	// the person at the key try once more); one key work per table.
	KeyWork(KeyTable &keys, PinGuard guard);
	~KeyWork();
	KeyWork(const KeyWork &) = delete;
	KeyWork &operator=(const KeyWork &) = delete;

	KeyTable &keys() const { return keys_; }

	// The seal's name and picture, read with the PIN, which the key is asked
	// for every time.
	OpenedSeal open_seal(const PinAsker &asker, std::string_view serial, std::string_view pin, size_t name_kept);

	// The key's seal signature over a 32-byte digest (any other length fails
	// without the key), with the usage (or an OFD signature's path) as the
	// document cores give it.
	DigestSignature sign_digest(const PinAsker &asker, std::string_view serial, std::string_view pin,
		std::span<const unsigned char> digest, std::string_view usage = SIGNER_USAGE_ALL_FILE);

	// The key's PIN changed from pin to new_pin.
	KeyOutcome change_pin(const PinAsker &asker, std::string_view serial, std::string_view pin,
		std::string_view new_pin);

	// Runs call, a seal-library call on the key that uses the PIN the library
	// holds for it, with pin held there. For the key work above and its kin
	// (seal preparation). A key missing from the table is absent, whatever the
	// library's last code says.
	KeyOutcome with_pin(const PinAsker &asker, std::string_view serial, std::string_view pin,
		const std::function<bool()> &call);

private:
	class HeldPins;
	enum class PinRoute;

	KeyOutcome guarded(const PinAsker &asker, std::string_view serial, std::string_view pin, PinRoute route,
		std::string_view held_after, const std::function<bool()> &call);

	KeyTable &keys_;
	PinGuard guard_;
	std::unique_ptr<HeldPins> held_;
	// One call at a time: the seal library holds one PIN per key and one last
	// code for all, and other threads (a save's signature on a work pool)
	// call it too.
	std::mutex lock_;
};

} // namespace qel::services

#endif
