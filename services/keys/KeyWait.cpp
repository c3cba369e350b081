/*
 * Walks the key table on an asio steady timer. KeyWalk owns a shared State, and the timer handler
 * holds only a weak pointer to it. look visits the next present key and restarts the window after
 * each one that does not end the walk. stepped ends the walk once a window passes without a key.
 * RequestKeys runs one walk per request and keeps the found copies and the window tick for find.
 */
#include "KeyWait.h"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>

namespace qel::services {

namespace {

using Clock = std::chrono::steady_clock;

uint32_t tick_of(Clock::time_point when)
{
	// Steady-clock milliseconds cut to 32 bits, so ticks wrap about every 49.7 days.
	return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch())
									 .count());
}

} // namespace

uint32_t tick_now()
{
	return tick_of(Clock::now());
}

// The walk's own state, which the timer's handler reaches only while the
// KeyWalk holds it; cancelled once the KeyWalk goes, even from inside visit
// or done.
struct KeyWalk::State : std::enable_shared_from_this<KeyWalk::State> {
	State(boost::asio::io_context &io, const KeyTable &t, KeyWaitTiming w, Visit v, Done d)
		: timer(io), table(t), timing(w), visit(std::move(v)), done(std::move(d))
	{
	}

	// Runs next from the loop, after a pause of length.
	void after(std::chrono::milliseconds length, void (State::*next)())
	{
		timer.expires_after(length);
		timer.async_wait([weak = weak_from_this(), next](const boost::system::error_code &error) {
			const auto self = weak.lock();
			// Nothing runs once the State is freed, the wait was cancelled, or the walk was
			// cancelled.
			if (self && !error && !self->cancelled)
				((*self).*next)();
		});
	}

	void look()
	{
		if (const auto key = table.present(index)) {
			if (visit(*key)) {
				// visit may destroy the KeyWalk, which sets cancelled; done must not run then.
				if (!cancelled)
					done(tick_of(window_start));
				return;
			}
			if (cancelled)
				return;
			// Restarting here makes the wait last one window past the last key seen.
			window_start = Clock::now();
			index++;
		}
		after(timing.step, &State::stepped);
	}

	void stepped()
	{
		// With the default 50 ms step and 1000 ms window, done runs at the first step about a
		// second after the window began.
		if (Clock::now() >= window_start + timing.window)
			done(tick_of(window_start));
		else
			look();
	}

	boost::asio::steady_timer timer;
	const KeyTable &table;
	KeyWaitTiming timing;
	Visit visit;
	Done done;
	Clock::time_point window_start = Clock::now();
	int index = 0;
	bool cancelled = false;
};

KeyWalk::KeyWalk(boost::asio::io_context &io, const KeyTable &table, KeyWaitTiming timing, Visit visit, Done done)
	: state_(std::make_shared<State>(io, table, timing, std::move(visit), std::move(done)))
{
	// The first key is looked at from the loop too, so that visit and done
	// never run inside the constructor.
	state_->after(std::chrono::milliseconds(0), &State::look);
}

KeyWalk::~KeyWalk()
{
	state_->cancelled = true;
}

void RequestKeys::start(boost::asio::io_context &io, const KeyTable &table, KeyWaitTiming timing, KeyWalk::Visit visit,
	Ready ready)
{
	walk_ =
		std::make_unique<KeyWalk>(io, table, timing, std::move(visit), [this, ready = std::move(ready)](uint32_t tick) {
			window_tick_ = tick;
			const Ready done = ready;
			walk_.reset(); // the walk is over; its state goes once this returns
			done();
		});
}

void RequestKeys::wait(boost::asio::io_context &io, const KeyTable &table, KeyWaitTiming timing,
	std::vector<std::string> serials, Ready ready)
{
	// Dropping the earlier walk cancels it, so its ready never runs.
	walk_.reset();
	table_ = &table;
	keys_.clear();
	window_tick_ = tick_now();
	std::vector<std::string> absent;
	for (std::string &serial : serials) {
		if (auto key = table.find(serial))
			keys_.push_back(std::move(*key));
		else if (std::find(absent.begin(), absent.end(), serial) == absent.end())
			absent.push_back(std::move(serial));
	}
	if (absent.empty()) {
		ready();
		return;
	}
	start(
		io, table, timing,
		[this, absent = std::move(absent)](const KeyRecord &key) mutable {
			const auto wanted = std::find(absent.begin(), absent.end(), key.serial());
			if (wanted == absent.end())
				return false;
			absent.erase(wanted);
			keys_.push_back(key);
			return absent.empty();
		},
		std::move(ready));
}

void RequestKeys::collect(boost::asio::io_context &io, const KeyTable &table, KeyWaitTiming timing, Ready ready)
{
	walk_.reset();
	table_ = &table;
	keys_.clear();
	start(
		io, table, timing,
		[this](const KeyRecord &key) {
			keys_.push_back(key);
			return false;
		},
		std::move(ready));
}

KeyWaitResult RequestKeys::find(std::string_view serial) const
{
	for (const KeyRecord &key : keys_)
		if (key.serial() == serial)
			return {key, window_tick_};
	// Before any wait table_ is null, so the result carries the current tick.
	if (!table_)
		return {std::nullopt, tick_now()};
	return {table_->find(serial), window_tick_};
}

} // namespace qel::services
