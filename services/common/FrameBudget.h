// The bytes that frames being read may hold, all connections of a listener
// together, so that many huge frames at once are refused instead of taking
// the service's memory. A frame's first bytes (free_per_frame) are read
// outside the budget, so that small requests always get through. Loop
// thread only.
#ifndef QEL_SERVICES_FRAME_BUDGET_H
#define QEL_SERVICES_FRAME_BUDGET_H

#include <cstddef>

namespace qel::services {

class FrameBudget
{
public:
	FrameBudget(size_t total, size_t free_per_frame) : total_(total), free_(free_per_frame) {}

	// Charges a frame buffer that holds (charged) bytes of the budget for
	// growing to capacity; false, charging nothing, when that does not fit.
	bool grow(size_t &charged, size_t capacity)
	{
		const size_t needed = capacity > free_ ? capacity - free_ : 0;
		if (needed <= charged)
			return true;
		if (needed - charged > total_ - used_)
			return false;
		used_ += needed - charged;
		charged = needed;
		return true;
	}

	void give_back(size_t &charged)
	{
		used_ -= charged;
		charged = 0;
	}

	size_t used() const { return used_; }

private:
	size_t total_;
	size_t free_;
	size_t used_ = 0;
};

} // namespace qel::services

#endif
