#include "PinGuard.h"

#include "KeyFileName.h"
#include "keys/pins/KeyPinTries.h"
#include "platform/files/unique_fd.h"
#include "platform/ipc/runtime_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace qel::services {

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// An admitted PIN whose outcome was never told (its process ended) stops
// counting after this; no presentation takes nearly as long.
constexpr milliseconds forgotten_after{60000};
constexpr size_t largest_state = 512;

int setting(const char *name, int fallback, int lowest, int highest)
{
	const char *text = std::getenv(name);
	int value = 0;
	if (!text || !*text)
		return fallback;
	const auto [end, error] = std::from_chars(text, text + std::char_traits<char>::length(text), value);
	return error == std::errc() && *end == '\0' && value >= lowest && value <= highest ? value : fallback;
}

milliseconds boot_time()
{
	timespec now{};
	clock_gettime(CLOCK_BOOTTIME, &now);
	return milliseconds(int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

} // namespace

struct PinGuard::State {
	int64_t refusals = 0;      // refused since the last acceptance, plug or pause
	int64_t pending = 0;       // admitted, outcome not yet told
	int64_t pending_since = 0; // when the last was admitted (ms)
	int64_t paused_until = 0;  // ms; 0: no pause
	int64_t replugged = 0;     // 1: one PIN may go to the key at the tries kept

	// The state file holds a line "name=value" for each field, in this order.
	struct Field {
		std::string_view name;
		int64_t State::*value;
		int64_t most;
	};
	static constexpr Field fields[] = {
		{"refusals", &State::refusals, 999},
		{"pending", &State::pending, 999},
		{"pending_since", &State::pending_since, INT64_MAX},
		{"paused_until", &State::paused_until, INT64_MAX},
		{"replugged", &State::replugged, 1},
	};

	std::string text() const
	{
		std::ostringstream out;
		for (const Field &field : fields)
			out << field.name << '=' << this->*field.value << '\n';
		return out.str();
	}

	// A state file that is not what text() writes counts as a fresh state.
	static State parse(std::string_view text)
	{
		State state;
		size_t found = 0;
		for (const Field &field : fields) {
			const size_t end = text.find('\n');
			const std::string_view line = text.substr(0, end);
			text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
			if (line.size() <= field.name.size() || line.substr(0, field.name.size()) != field.name ||
				line[field.name.size()] != '=')
				return {};
			const std::string_view digits = line.substr(field.name.size() + 1);
			int64_t value = 0;
			const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
			if (error != std::errc() || at != digits.data() + digits.size() || value < 0 || value > field.most)
				return {};
			state.*field.value = value;
			found++;
		}
		return found == std::size(fields) && text.empty() ? state : State{};
	}
};

namespace {

// The state of keys whose file cannot be used, for this process alone.
std::mutex process_states_lock;
std::map<std::string, std::string> process_states;

// Runs edit on the text of the key's state file under its lock, and writes
// back what it returns; false when the file cannot be used.
bool edit_file(const std::filesystem::path &path, const std::function<std::string(std::string_view)> &edit)
{
	// O_NONBLOCK: a FIFO put in the file's place must not hang the service.
	platform::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
	struct stat st {};
	if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
		flock(fd.get(), LOCK_EX) != 0)
		return false;
	char buffer[largest_state];
	const ssize_t got = pread(fd.get(), buffer, sizeof buffer, 0);
	const std::string text = edit(got > 0 ? std::string_view(buffer, size_t(got)) : std::string_view());
	return ftruncate(fd.get(), 0) == 0 && pwrite(fd.get(), text.data(), text.size(), 0) == ssize_t(text.size());
}

} // namespace

PinGuardSettings PinGuardSettings::from_environment()
{
	PinGuardSettings settings;
	settings.refusals = setting("QEL_PIN_REFUSALS", settings.refusals, 1, 100);
	settings.pause = seconds(setting("QEL_PIN_PAUSE_SECONDS", int(settings.pause.count()), 1, 86400));
	settings.tries_kept = setting("QEL_PIN_TRIES_KEPT", settings.tries_kept, 0, 100);
	return settings;
}

PinGuard::PinGuard(std::filesystem::path folder, PinGuardSettings settings, TriesLeft tries_left, Clock clock)
	: folder_(std::move(folder)), settings_(settings), tries_left_(std::move(tries_left)), clock_(std::move(clock))
{
}

PinGuard PinGuard::of_services()
{
	return PinGuard(platform::private_dir("pin-guard").value_or(std::filesystem::path()),
		PinGuardSettings::from_environment(), keys::key_pin_tries_left, boot_time);
}

void PinGuard::change(std::string_view serial, const std::function<void(State &)> &edit)
{
	const std::string name = key_file_name(serial);
	const auto edited = [&](std::string_view text) {
		State state = State::parse(text);
		edit(state);
		return state.text();
	};
	if (!folder_.empty() && edit_file(folder_ / (name + ".pin"), edited))
		return;
	std::lock_guard<std::mutex> guard(process_states_lock);
	std::string &text = process_states[name];
	text = edited(text);
}

PinAdmission PinGuard::admit(std::string_view serial)
{
	PinAdmission admission;
	change(serial, [&](State &state) {
		const int64_t now_ms = now().count();
		const int64_t pause_ms = milliseconds(settings_.pause).count();
		if (state.pending > 0 && now_ms - state.pending_since > forgotten_after.count())
			state.pending = 0;
		// A pause longer than the setting is one of an earlier boot's clock.
		if (state.paused_until != 0 && (now_ms >= state.paused_until || state.paused_until - now_ms > pause_ms)) {
			state.refusals = 0;
			state.paused_until = 0;
		}
		if (state.paused_until != 0 || state.refusals + state.pending >= settings_.refusals) {
			admission.verdict = PinAdmission::Verdict::paused;
			const int64_t left_ms = state.paused_until != 0 ? state.paused_until - now_ms : pause_ms;
			admission.wait = seconds((left_ms + 999) / 1000);
			return;
		}
		admission.tries_left = tries_left_ ? tries_left_(serial) : std::nullopt;
		if (admission.tries_left && *admission.tries_left <= 0) {
			admission.verdict = PinAdmission::Verdict::locked;
			return;
		}
		if (admission.tries_left && *admission.tries_left - state.pending <= settings_.tries_kept && !state.replugged) {
			admission.verdict = PinAdmission::Verdict::held;
			return;
		}
		state.replugged = 0;
		state.pending++;
		state.pending_since = now_ms;
	});
	return admission;
}

void PinGuard::accepted(std::string_view serial)
{
	change(serial, [](State &state) {
		state.pending = std::max<int64_t>(0, state.pending - 1);
		state.refusals = 0;
		state.paused_until = 0;
		state.replugged = 0;
	});
}

void PinGuard::refused(std::string_view serial)
{
	change(serial, [&](State &state) {
		state.pending = std::max<int64_t>(0, state.pending - 1);
		state.refusals++;
		if (state.refusals >= settings_.refusals && state.paused_until == 0)
			state.paused_until = now().count() + milliseconds(settings_.pause).count();
	});
}

void PinGuard::withdrawn(std::string_view serial)
{
	change(serial, [](State &state) { state.pending = std::max<int64_t>(0, state.pending - 1); });
}

void PinGuard::plugged_again(std::string_view serial)
{
	change(serial, [](State &state) {
		state.refusals = 0;
		state.paused_until = 0;
		state.replugged = 1;
	});
}

} // namespace qel::services
