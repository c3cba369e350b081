#include "ConnectionSlots.h"

#include <algorithm>

namespace qel::services {

ConnectionSlots::Slot::~Slot()
{
	entries_->erase(entry_);
}

void ConnectionSlots::Slot::upgraded()
{
	if (entry_->state == State::waiting)
		entry_->state = State::upgraded;
	entry_->close = nullptr;
}

std::list<ConnectionSlots::Entry>::iterator ConnectionSlots::oldest_waiting(const std::string *peer) const
{
	return std::find_if(entries_->begin(), entries_->end(),
		[&](const Entry &entry) { return entry.state == Slot::State::waiting && (!peer || entry.peer == *peer); });
}

size_t ConnectionSlots::count_of(const std::string *peer) const
{
	return static_cast<size_t>(std::count_if(entries_->begin(), entries_->end(),
		[&](const Entry &entry) { return entry.state != Slot::State::evicted && (!peer || entry.peer == *peer); }));
}

size_t ConnectionSlots::count() const
{
	return count_of(nullptr);
}

std::unique_ptr<ConnectionSlots::Slot> ConnectionSlots::admit(const std::string &peer, std::function<void()> close)
{
	for (;;) {
		const bool peer_full = count_of(&peer) >= limits_.per_peer;
		if (!peer_full && count() < limits_.total)
			break;
		const auto victim = oldest_waiting(peer_full ? &peer : nullptr);
		if (victim == entries_->end())
			return nullptr;
		// Its slot goes when its session ends; it stops counting now.
		victim->state = Slot::State::evicted;
		if (const auto end = std::move(victim->close))
			end();
	}
	entries_->push_back(Entry{peer, Slot::State::waiting, std::move(close)});
	return std::unique_ptr<Slot>(new Slot(entries_, std::prev(entries_->end())));
}

} // namespace qel::services
