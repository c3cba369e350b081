// The bytes that frames being read may hold, all connections of a listener
// together and those of one page (WsConnection::page), so that many huge
// frames at once are refused instead of taking the service's memory, and one
// page's frames leave room for the others'. A frame's first bytes
// (free_per_frame) are read outside the budget, so that small requests
// always get through. Loop thread only.
#ifndef QEL_SERVICES_FRAME_BUDGET_H
#define QEL_SERVICES_FRAME_BUDGET_H

#include <cstddef>
#include <map>
#include <string>

namespace qel::services {

class FrameBudget
{
public:
	FrameBudget(size_t total, size_t per_page, size_t free_per_frame)
		: total_(total), per_page_(per_page), free_(free_per_frame)
	{
	}

	// Charges a frame buffer of page that holds (charged) bytes of the
	// budget for growing to capacity; false, charging nothing, when that
	// does not fit in the total or in the page's share.
	bool grow(const std::string &page, size_t &charged, size_t capacity)
	{
		const size_t needed = capacity > free_ ? capacity - free_ : 0;
		if (needed <= charged)
			return true;
		const size_t more = needed - charged;
		auto held = pages_.find(page);
		const size_t page_used = held == pages_.end() ? 0 : held->second;
		if (more > total_ - used_ || more > per_page_ - page_used)
			return false;
		if (held == pages_.end())
			held = pages_.emplace(page, 0).first;
		used_ += more;
		held->second += more;
		charged = needed;
		return true;
	}

	void give_back(const std::string &page, size_t &charged)
	{
		if (charged == 0)
			return;
		used_ -= charged;
		const auto held = pages_.find(page);
		if ((held->second -= charged) == 0)
			pages_.erase(held);
		charged = 0;
	}

	size_t used() const { return used_; }

private:
	size_t total_;
	size_t per_page_;
	size_t free_;
	size_t used_ = 0;
	std::map<std::string, size_t> pages_; // bytes charged to each page that holds some
};

} // namespace qel::services

#endif
