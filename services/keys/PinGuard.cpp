#include "PinGuard.h"

#include "KeyFileName.h"
#include "keys/pins/KeyPinTries.h"
#include "platform/files/unique_fd.h"
#include "platform/ipc/runtime_dir.h"
#include "wire/Hex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qel::services {

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// An admitted PIN whose outcome was never told (its process ended) stops
// counting after this; no presentation takes nearly as long.
constexpr milliseconds forgotten_after{60000};
// A state file's size from its first use on: writes into it never need room
// the filesystem may lack. Its text ends at the first zero byte.
constexpr size_t state_file_size = 16384;
// Askers whose names share this many first bytes share one count.
constexpr size_t asker_name_kept = 200;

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

template <class Record>
struct Field {
	std::string_view name;
	int64_t Record::*value;
	int64_t most;
};

// The "name=value" lines of a state text, each read in its expected place.
class Lines
{
public:
	explicit Lines(std::string_view text) : text_(text) {}
	bool done() const { return text_.empty(); }

	std::optional<std::string_view> value(std::string_view name)
	{
		const size_t end = text_.find('\n');
		const std::string_view line = text_.substr(0, end);
		if (end == std::string_view::npos || line.size() <= name.size() || line.substr(0, name.size()) != name ||
			line[name.size()] != '=')
			return std::nullopt;
		text_.remove_prefix(end + 1);
		return line.substr(name.size() + 1);
	}

	template <class Record, size_t count>
	bool read(const Field<Record> (&fields)[count], Record &record)
	{
		for (const Field<Record> &field : fields) {
			const auto digits = value(field.name);
			int64_t number = 0;
			if (!digits)
				return false;
			const auto [at, error] = std::from_chars(digits->data(), digits->data() + digits->size(), number);
			if (error != std::errc() || at != digits->data() + digits->size() || number < 0 || number > field.most)
				return false;
			record.*field.value = number;
		}
		return true;
	}

private:
	std::string_view text_;
};

template <class Record, size_t count>
void write(std::ostream &out, const Field<Record> (&fields)[count], const Record &record)
{
	for (const Field<Record> &field : fields)
		out << field.name << '=' << record.*field.value << '\n';
}

// Takes the lock of the open file, waiting at most limit.
bool lock_within(int fd, milliseconds limit)
{
	const auto end = std::chrono::steady_clock::now() + limit;
	milliseconds pause{1};
	while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
		if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= end)
			return false;
		std::this_thread::sleep_for(pause);
		pause = std::min(pause * 2, milliseconds(20));
	}
	return true;
}

// Runs edit on the text of the key's state file under its lock and writes
// back what it returns; false when the file cannot be used. The file is
// given its whole size before its first text, and a text is written over
// the one before without cutting the file: no write needs new room, and a
// failed one leaves the earlier state.
bool edit_file(const std::filesystem::path &path, milliseconds lock_wait,
	const std::function<std::optional<std::string>(std::string_view)> &edit)
{
	// O_NONBLOCK: a FIFO put in the file's place must not hang the service.
	platform::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
	struct stat st {};
	if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
		!lock_within(fd.get(), lock_wait) || fstat(fd.get(), &st) != 0)
		return false;
	if (size_t(st.st_size) < state_file_size && posix_fallocate(fd.get(), 0, off_t(state_file_size)) != 0)
		return false;
	std::string buffer(state_file_size, '\0');
	const ssize_t got = pread(fd.get(), buffer.data(), buffer.size(), 0);
	if (got < 0)
		return false;
	buffer.resize(size_t(got));
	const std::string_view before(buffer.data(), std::min(buffer.size(), buffer.find('\0')));
	std::optional<std::string> text = edit(before);
	if (!text || text->size() >= state_file_size)
		return false;
	text->resize(std::max(text->size(), before.size()), '\0');
	return pwrite(fd.get(), text->data(), text->size(), 0) == ssize_t(text->size());
}

} // namespace

struct PinGuard::State {
	struct Asker {
		std::string name;
		int64_t refusals = 0;      // refused since the last acceptance, plug or pause
		int64_t pending = 0;       // admitted, outcome not yet told
		int64_t pending_since = 0; // when the last was admitted (ms)
		int64_t paused_until = 0;  // ms; 0: no pause

		bool idle() const { return refusals == 0 && pending == 0 && paused_until == 0; }
	};
	int64_t replugged = 0; // 1: a person's PIN may go to the key at the tries kept
	std::vector<Asker> askers;

	// The text holds the key's fields, then for each asker a line "asker="
	// with its name in hexadecimal and the asker's fields, in table order.
	static constexpr Field<State> key_fields[] = {{"replugged", &State::replugged, 1}};
	static constexpr Field<Asker> asker_fields[] = {
		{"refusals", &Asker::refusals, 999},
		{"pending", &Asker::pending, 999},
		{"pending_since", &Asker::pending_since, INT64_MAX},
		{"paused_until", &Asker::paused_until, INT64_MAX},
	};

	Asker &of(std::string_view name)
	{
		name = name.substr(0, asker_name_kept);
		for (Asker &asker : askers)
			if (asker.name == name)
				return asker;
		return askers.emplace_back(Asker{std::string(name)});
	}

	int64_t pending() const
	{
		int64_t all = 0;
		for (const Asker &asker : askers)
			all += asker.pending;
		return all;
	}

	// Pauses that passed end, with their counts, and so do pauses longer
	// than the setting (of an earlier boot's clock); outcomes never told are
	// forgotten.
	void settle(int64_t now_ms, int64_t pause_ms)
	{
		for (Asker &asker : askers) {
			if (asker.pending > 0 && now_ms - asker.pending_since > forgotten_after.count())
				asker.pending = 0;
			if (asker.paused_until != 0 && (now_ms >= asker.paused_until || asker.paused_until - now_ms > pause_ms)) {
				asker.refusals = 0;
				asker.paused_until = 0;
			}
		}
	}

	// None when it does not fit the file, even without the askers that are
	// neither paused nor waiting for an outcome.
	std::optional<std::string> text()
	{
		std::erase_if(askers, [](const Asker &asker) { return asker.idle(); });
		std::string written = text_of_all();
		if (written.size() >= state_file_size) {
			std::erase_if(askers, [](const Asker &asker) { return asker.pending == 0 && asker.paused_until == 0; });
			written = text_of_all();
		}
		return written.size() < state_file_size ? std::optional<std::string>(std::move(written)) : std::nullopt;
	}

	// A text that is not what text() writes counts as a fresh state.
	static State parse(std::string_view text)
	{
		State state;
		Lines lines(text);
		if (!lines.read(key_fields, state))
			return {};
		while (!lines.done()) {
			const auto hex = lines.value("asker");
			const auto name = hex ? wire::from_hex(*hex) : std::nullopt;
			if (!name)
				return {};
			Asker &asker = state.askers.emplace_back(Asker{std::string(name->begin(), name->end())});
			if (!lines.read(asker_fields, asker))
				return {};
		}
		return state;
	}

private:
	std::string text_of_all() const
	{
		std::ostringstream out;
		write(out, key_fields, *this);
		for (const Asker &asker : askers) {
			out << "asker="
				<< wire::to_hex(reinterpret_cast<const unsigned char *>(asker.name.data()), asker.name.size()) << '\n';
			write(out, asker_fields, asker);
		}
		return out.str();
	}
};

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

bool PinGuard::change(std::string_view serial, const std::function<void(State &)> &edit)
{
	if (folder_.empty())
		return false;
	return edit_file(folder_ / (key_file_name(serial) + ".pin"), settings_.lock_wait, [&](std::string_view text) {
		State state = State::parse(text);
		state.settle(now().count(), milliseconds(settings_.pause).count());
		edit(state);
		return state.text();
	});
}

PinAdmission PinGuard::admit(std::string_view serial, const PinAsker &asker)
{
	PinAdmission admission;
	const bool kept = change(serial, [&](State &state) {
		admission = {};
		const int64_t now_ms = now().count();
		State::Asker &own = state.of(asker.name);
		if (own.paused_until != 0 || own.refusals + own.pending >= settings_.refusals) {
			admission.verdict = PinAdmission::Verdict::paused;
			const int64_t left_ms =
				own.paused_until != 0 ? own.paused_until - now_ms : milliseconds(settings_.pause).count();
			admission.wait = seconds((left_ms + 999) / 1000);
			return;
		}
		admission.tries_left = tries_left_ ? tries_left_(serial) : std::nullopt;
		if (admission.tries_left && *admission.tries_left <= 0) {
			admission.verdict = PinAdmission::Verdict::locked;
			return;
		}
		if (admission.tries_left && *admission.tries_left - state.pending() <= settings_.tries_kept) {
			if (!asker.person) {
				admission.verdict = PinAdmission::Verdict::held_for_person;
				return;
			}
			if (!state.replugged) {
				admission.verdict = PinAdmission::Verdict::held;
				return;
			}
			state.replugged = 0;
		}
		own.pending++;
		own.pending_since = now_ms;
	});
	if (!kept)
		return {PinAdmission::Verdict::unguarded, seconds(0), std::nullopt};
	return admission;
}

void PinGuard::accepted(std::string_view serial, const PinAsker &asker)
{
	change(serial, [&](State &state) {
		State::Asker &own = state.of(asker.name);
		own.pending = std::max<int64_t>(0, own.pending - 1);
		own.refusals = 0;
		own.paused_until = 0;
		state.replugged = 0;
	});
}

void PinGuard::refused(std::string_view serial, const PinAsker &asker)
{
	change(serial, [&](State &state) {
		State::Asker &own = state.of(asker.name);
		own.pending = std::max<int64_t>(0, own.pending - 1);
		own.refusals++;
		if (own.refusals >= settings_.refusals && own.paused_until == 0)
			own.paused_until = now().count() + milliseconds(settings_.pause).count();
	});
}

void PinGuard::withdrawn(std::string_view serial, const PinAsker &asker)
{
	change(serial, [&](State &state) {
		State::Asker &own = state.of(asker.name);
		own.pending = std::max<int64_t>(0, own.pending - 1);
	});
}

void PinGuard::plugged_again(std::string_view serial)
{
	change(serial, [](State &state) {
		for (State::Asker &asker : state.askers) {
			asker.refusals = 0;
			asker.paused_until = 0;
		}
		state.replugged = 1;
	});
}

} // namespace qel::services
