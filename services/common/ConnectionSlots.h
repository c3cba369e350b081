// The connections a listener holds, counted in total and per peer address,
// so that no peer and no crowd of idle connections locks others out: when a
// cap is reached, the oldest connection that has not become a WebSocket
// connection yet (of that peer, when the peer's cap is the one reached) is
// closed to make room, and a new connection is refused only when none can
// be. Loop thread only.
#ifndef QEL_SERVICES_CONNECTION_SLOTS_H
#define QEL_SERVICES_CONNECTION_SLOTS_H

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>

namespace qel::services {

class ConnectionSlots
{
public:
	struct Limits {
		size_t total = 1000;
		size_t per_peer = 200;
	};

	// One connection's place; given back when its holder lets it go.
	class Slot
	{
	public:
		~Slot();
		Slot(const Slot &) = delete;
		Slot &operator=(const Slot &) = delete;

		// The connection is a WebSocket connection now: it is no longer closed
		// to make room.
		void upgraded();

	private:
		friend class ConnectionSlots;
		enum class State { waiting, upgraded, evicted };
		struct Entry {
			std::string peer;
			State state = State::waiting;
			std::function<void()> close;
		};
		Slot(std::shared_ptr<std::list<Entry>> entries, std::list<Entry>::iterator entry)
			: entries_(std::move(entries)), entry_(entry)
		{
		}
		std::shared_ptr<std::list<Entry>> entries_;
		std::list<Entry>::iterator entry_;
	};

	explicit ConnectionSlots(Limits limits) : limits_(limits) {}

	// A place for a new connection from peer (its address without the port);
	// close is what ends the connection when room must be made. Null when
	// there is no room.
	std::unique_ptr<Slot> admit(const std::string &peer, std::function<void()> close);

	// Connections that count: not closed to make room.
	size_t count() const;

private:
	using Entry = Slot::Entry;
	// The oldest entry still waiting (of peer, when given); end() for none.
	std::list<Entry>::iterator oldest_waiting(const std::string *peer) const;
	size_t count_of(const std::string *peer) const;

	Limits limits_;
	// Oldest first.
	std::shared_ptr<std::list<Entry>> entries_ = std::make_shared<std::list<Entry>>();
};

} // namespace qel::services

#endif
