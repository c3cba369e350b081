// Waiting for keys the way the services do, on a timer of the service's loop
// so that the loop serves other connections meanwhile: the present keys are
// looked at one at a time, one every step, and the wait ends when a window
// passes without a key to look at. A key plugged in meanwhile is seen in its
// turn.
#ifndef QEL_SERVICES_KEY_WAIT_H
#define QEL_SERVICES_KEY_WAIT_H

#include "KeyTable.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::services {

struct KeyWaitTiming {
	std::chrono::milliseconds step{50};
	std::chrono::milliseconds window{1000};
};

// The tick (milliseconds, as GetTickCount counts them) of now.
uint32_t tick_now();

// One walk over the present keys: visit(key) sees a copy of the i-th present
// key for i = 0, 1, ...; true ends the walk at once, otherwise the window
// starts again and the walk goes on with the next key after a step. Without
// an i-th key a step only passes. done(window_tick) at the end, with the tick
// at which the last window began. The first key is looked at from the loop
// right after the walk starts. Nothing more is called once the walk goes.
class KeyWalk
{
public:
	using Visit = std::function<bool(const KeyRecord &key)>;
	using Done = std::function<void(uint32_t window_tick)>;

	KeyWalk(boost::asio::io_context &io, const KeyTable &table, KeyWaitTiming timing, Visit visit, Done done);
	~KeyWalk();
	KeyWalk(const KeyWalk &) = delete;
	KeyWalk &operator=(const KeyWalk &) = delete;

	struct State;

private:
	std::shared_ptr<State> state_;
};

struct KeyWaitResult {
	std::optional<KeyRecord> key; // none: no present key had the serial
	uint32_t window_tick = 0;     // when the window in which it was found began
};

// The keys one request waits for, with one deadline for all of them: a key
// that is present is taken at once, the others are looked for in one walk,
// which ends a window after the last key it looked at. At most one wait at a
// time; a new one forgets the last.
class RequestKeys
{
public:
	using Ready = std::function<void()>;

	RequestKeys() = default;
	RequestKeys(const RequestKeys &) = delete;
	RequestKeys &operator=(const RequestKeys &) = delete;

	// ready() once every serial is found or the walk ended; at once when all
	// are present. Never after the RequestKeys goes.
	void wait(boost::asio::io_context &io, const KeyTable &table, KeyWaitTiming timing,
		std::vector<std::string> serials, Ready ready);
	// Every key the walk sees, in walk order, until a window passes without one.
	void collect(boost::asio::io_context &io, const KeyTable &table, KeyWaitTiming timing, Ready ready);

	// The key of that serial the last wait found; a serial it did not wait
	// for is looked up in the table as it is now.
	KeyWaitResult find(std::string_view serial) const;
	// The keys the last collect saw.
	const std::vector<KeyRecord> &collected() const { return keys_; }

private:
	void start(boost::asio::io_context &io, const KeyTable &table, KeyWaitTiming timing, KeyWalk::Visit visit,
		Ready ready);

	const KeyTable *table_ = nullptr;
	std::vector<KeyRecord> keys_; // found or collected
	uint32_t window_tick_ = 0;
	std::unique_ptr<KeyWalk> walk_;
};

} // namespace qel::services

#endif
