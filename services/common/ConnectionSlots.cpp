/*
 * Keeps each admitted connection as an entry in a list, oldest first, and hands out Slot objects
 * that point at their entries. A Slot's destructor erases its entry. An evicted entry stays in the
 * list, uncounted, until then. admit makes room by evicting waiting entries and then idle
 * WebSocket ones, while room_for does the same within one page. Every count is a linear scan of
 * the list.
 */
#include "ConnectionSlots.h"

#include <algorithm>
#include <map>

namespace qel::services {

ConnectionSlots::ConnectionSlots(Limits limits, std::function<Clock::time_point()> now)
	: limits_(limits), now_(now ? std::move(now) : [] { return Clock::now(); })
{
}

ConnectionSlots::~ConnectionSlots() = default;

ConnectionSlots::Slot::~Slot()
{
	// Erasing one list element leaves the iterators held by other slots valid.
	slots_.entries_.erase(entry_);
}

bool ConnectionSlots::Slot::room_for(const std::string &page)
{
	// count_page counts only upgraded entries, so this connection, still waiting, is not counted
	// against the page yet.
	if (slots_.count_page(page) < slots_.limits_.per_page)
		return true;
	const auto victim = slots_.longest_idle(&page);
	if (victim == slots_.entries_.end())
		return false;
	slots_.evict(victim);
	return true;
}

void ConnectionSlots::Slot::upgraded(std::string page, std::function<void()> close)
{
	// An entry evicted while it was waiting stays evicted and uncounted, even if its session goes
	// on to upgrade.
	if (entry_->state == State::evicted)
		return;
	entry_->state = State::upgraded;
	entry_->page = std::move(page);
	entry_->close = std::move(close);
	entry_->active = slots_.now_();
}

void ConnectionSlots::Slot::active()
{
	entry_->active = slots_.now_();
}

size_t ConnectionSlots::count() const
{
	return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
		[](const Entry &entry) { return entry.state != Slot::State::evicted; }));
}

size_t ConnectionSlots::count_waiting(const std::string &peer) const
{
	return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
		[&](const Entry &entry) { return entry.state == Slot::State::waiting && entry.peer == peer; }));
}

size_t ConnectionSlots::count_page(const std::string &page) const
{
	return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
		[&](const Entry &entry) { return entry.state == Slot::State::upgraded && entry.page == page; }));
}

ConnectionSlots::Entries::iterator ConnectionSlots::oldest_waiting(const std::string *peer)
{
	return std::find_if(entries_.begin(), entries_.end(),
		[&](const Entry &entry) { return entry.state == Slot::State::waiting && (!peer || entry.peer == *peer); });
}

ConnectionSlots::Entries::iterator ConnectionSlots::longest_idle(const std::string *page)
{
	// Only entries whose last frame came at or before now minus idle can be chosen. With idle 60 s
	// at now 100 s, an entry active at 50 s is kept, while one active at 30 s qualifies.
	const Clock::time_point idle_since = now_() - limits_.idle;
	std::map<std::string, size_t> held;
	for (const Entry &entry : entries_)
		if (entry.state == Slot::State::upgraded)
			held[entry.page]++;
	auto victim = entries_.end();
	for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
		if (entry->state != Slot::State::upgraded || entry->active > idle_since || (page && entry->page != *page))
			continue;
		// The page holding the most upgraded entries is preferred, counting busy entries as well
		// as idle ones. Ties go to the longer idle entry. With a page given, only activity
		// decides.
		if (victim == entries_.end() || held[entry->page] > held[victim->page] ||
			(held[entry->page] == held[victim->page] && entry->active < victim->active))
			victim = entry;
	}
	return victim;
}

void ConnectionSlots::evict(Entries::iterator victim)
{
	victim->state = Slot::State::evicted;
	// close is moved out of the entry, so it runs at most once and its captures are released.
	if (const auto end = std::move(victim->close))
		end();
}

std::unique_ptr<ConnectionSlots::Slot> ConnectionSlots::admit(const std::string &peer, std::function<void()> close)
{
	// Each round evicts this address's oldest waiting entry, and that lowers the count, so the
	// loop ends.
	while (count_waiting(peer) >= limits_.per_peer) {
		const auto victim = oldest_waiting(&peer);
		if (victim == entries_.end())
			return nullptr;
		evict(victim);
	}
	// Waiting connections of any address are closed before any idle WebSocket connection.
	while (count() >= limits_.total) {
		auto victim = oldest_waiting(nullptr);
		if (victim == entries_.end())
			victim = longest_idle(nullptr);
		if (victim == entries_.end())
			return nullptr;
		evict(victim);
	}
	// The new entry goes at the back, which keeps the list ordered oldest first.
	entries_.push_back(Entry{peer, {}, Slot::State::waiting, now_(), std::move(close)});
	return std::unique_ptr<Slot>(new Slot(*this, std::prev(entries_.end())));
}

} // namespace qel::services
