// The services' guard of each key's PIN tries. A page, the hub or another
// program may send any number of PINs; a key locks for good after its last
// try. So, per key and across every connection and every service process
// of this user:
//   - after `refusals` PINs of one asker (a page, this user's programs, the
//     hub) the key refused, no PIN of that asker goes to it until a pause
//     passes, one of its PINs is accepted or the key is plugged in again;
//     other askers go on;
//   - no PIN goes to a key that has `tries_kept` tries left or fewer (as
//     the key tells, before anything is presented), except one after the
//     key was plugged in again, and only one a person typed into a PIN
//     prompt of this machine's signing programs: the person at the key
//     decides to try;
//   - without its state the guard lets no PIN through.
// Each key's state is a small file (0600) of this user's private runtime
// folder ("pin-guard/<serial>.pin"), read and written under its lock, which
// is waited for a limited time and never held while a PIN is presented. The
// file keeps its size once made, so a full filesystem does not lose it.
#ifndef QEL_SERVICES_PIN_GUARD_H
#define QEL_SERVICES_PIN_GUARD_H

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel::services {

struct PinGuardSettings {
	int refusals = 3;                // QEL_PIN_REFUSALS: refused PINs of one asker before its pause
	std::chrono::seconds pause{120}; // QEL_PIN_PAUSE_SECONDS
	int tries_kept = 3;              // QEL_PIN_TRIES_KEPT: tries never spent by requests
	// How long a key's state is waited for while another holds it.
	std::chrono::milliseconds lock_wait{3000};

	// The settings of the environment; a value that is not a number in its
	// range keeps the default (refusals 1 to 100, pause 1 to 86400 s, tries
	// kept 0 to 100).
	static PinGuardSettings from_environment();
};

// Whom a PIN comes from.
struct PinAsker {
	std::string name;    // whom pauses are counted for: a page's origin, this user's programs, the hub
	bool person = false; // typed by a person at this machine into a PIN prompt of our programs
};

struct PinAdmission {
	enum class Verdict {
		present,         // the PIN may go to the key
		paused,          // too many PINs of this asker refused of late
		held,            // the key is down to the tries kept: plug it in again to try once
		held_for_person, // the same, and only a person's PIN from a PIN prompt is tried then
		locked,          // the key has no try left
		unguarded,       // the key's state cannot be read and kept: no PIN goes to it
	};
	Verdict verdict = Verdict::present;
	std::chrono::seconds wait{0};  // paused: until PINs of the asker go to the key again
	std::optional<int> tries_left; // as the key told, when it did

	bool allowed() const { return verdict == Verdict::present; }
};

class PinGuard
{
public:
	// The tries a key has left, asked without presenting a PIN; none when
	// the key does not tell.
	using TriesLeft = std::function<std::optional<int>(std::string_view serial)>;
	// A clock every process of the machine shares and nobody sets.
	using Clock = std::function<std::chrono::milliseconds()>;

	// folder: the state files' folder, private to this user (empty: none,
	// and no PIN is let through).
	PinGuard(std::filesystem::path folder, PinGuardSettings settings, TriesLeft tries_left, Clock clock);

	// The guard of the services: state in the runtime folder, the settings
	// of the environment, the tries the key tells, CLOCK_BOOTTIME.
	static PinGuard of_services();

	// Whether the asker's PIN may be presented now. An admitted PIN counts as
	// presented until its outcome is told by exactly one of the three below.
	PinAdmission admit(std::string_view serial, const PinAsker &asker);
	void accepted(std::string_view serial, const PinAsker &asker);
	void refused(std::string_view serial, const PinAsker &asker);
	// The PIN did not reach the key, or the call's failure says nothing of it.
	void withdrawn(std::string_view serial, const PinAsker &asker);

	// The key was pulled out: pauses end, and a person's PIN may go to it
	// once it is back, also at the tries kept.
	void plugged_again(std::string_view serial);

private:
	struct State;
	// Runs edit on the key's state under its lock and keeps the result;
	// false when the state could not be read or kept.
	bool change(std::string_view serial, const std::function<void(State &)> &edit);
	std::chrono::milliseconds now() const { return clock_(); }

	std::filesystem::path folder_;
	PinGuardSettings settings_;
	TriesLeft tries_left_;
	Clock clock_;
};

} // namespace qel::services

#endif
