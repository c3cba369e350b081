// The connections a listener holds, so that no peer, no page and no crowd of
// idle connections locks the others out. A connection counts in the total,
// against its address while it is not yet a WebSocket connection, and
// against the page it speaks for once it is one (the page's Origin, or the
// local user or the address of a native client, which sends none). When the
// total or an address is full, the oldest connection not yet upgraded (of
// that address) is closed to make room; when the total or a page is full, a
// WebSocket connection idle past the idle limit is closed (the page's own,
// or one of the page that holds the most), the longest idle first. A
// connection is refused only when none can be closed. Loop thread only.
#ifndef QEL_SERVICES_CONNECTION_SLOTS_H
#define QEL_SERVICES_CONNECTION_SLOTS_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>

namespace qel::services {

class ConnectionSlots
{
public:
	using Clock = std::chrono::steady_clock;

	struct Limits {
		size_t total = 1000;
		size_t per_peer = 200;                           // not yet upgraded, from one address
		size_t per_page = 64;                            // WebSocket connections of one page
		Clock::duration idle = std::chrono::seconds(60); // no frame from the peer for this long
	};

	// One connection's place; given back when its holder lets it go.
	class Slot
	{
	public:
		~Slot();
		Slot(const Slot &) = delete;
		Slot &operator=(const Slot &) = delete;

		// Whether the page may hold one more WebSocket connection, once an
		// idle one of its own was closed if need be.
		bool room_for(const std::string &page);
		// The connection is a WebSocket connection of the page now; close
		// ends it when room must be made.
		void upgraded(std::string page, std::function<void()> close);
		// A frame came from the peer.
		void active();

	private:
		friend class ConnectionSlots;
		enum class State { waiting, upgraded, evicted };
		struct Entry {
			std::string peer;
			std::string page; // once upgraded
			State state = State::waiting;
			Clock::time_point active;
			std::function<void()> close;
		};
		Slot(ConnectionSlots &slots, std::list<Entry>::iterator entry) : slots_(slots), entry_(entry) {}
		ConnectionSlots &slots_;
		std::list<Entry>::iterator entry_;
	};

	// now: the clock, the steady clock when not given.
	explicit ConnectionSlots(Limits limits, std::function<Clock::time_point()> now = {});
	~ConnectionSlots();
	ConnectionSlots(const ConnectionSlots &) = delete;
	ConnectionSlots &operator=(const ConnectionSlots &) = delete;

	// A place for a new connection from peer (its address without the port);
	// close is what ends the connection when room must be made. Null when
	// there is no room.
	std::unique_ptr<Slot> admit(const std::string &peer, std::function<void()> close);

	// Connections that count: not closed to make room.
	size_t count() const;

private:
	using Entry = Slot::Entry;
	using Entries = std::list<Entry>;

	size_t count_waiting(const std::string &peer) const;
	size_t count_page(const std::string &page) const;
	// The oldest entry still waiting (of peer, when given); end() for none.
	Entries::iterator oldest_waiting(const std::string *peer);
	// The WebSocket connection idle longest past the limit, of the page when
	// given, else of the page that holds the most; end() for none.
	Entries::iterator longest_idle(const std::string *page);
	// Closes it; it stops counting at once, its slot goes when its session ends.
	void evict(Entries::iterator victim);

	Limits limits_;
	std::function<Clock::time_point()> now_;
	// Oldest first. Slots point into it: it outlives them (the listener's
	// sessions keep the listener's shared state alive).
	Entries entries_;
};

} // namespace qel::services

#endif
