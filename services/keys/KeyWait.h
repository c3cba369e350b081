// Waiting for keys the way the services do: the present keys are looked at
// one at a time, one every step, and the wait ends when a window passes
// without a key to look at. A key plugged in meanwhile is seen in its turn.
#ifndef QEL_SERVICES_KEY_WAIT_H
#define QEL_SERVICES_KEY_WAIT_H

#include "KeyTable.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qel::service {

struct KeyWaitTiming {
	std::chrono::milliseconds step{50};
	std::chrono::milliseconds window{1000};
};

// Looks at a copy of the i-th present key for i = 0, 1, ...: visit(key) true
// ends the walk at once; otherwise the window starts again and the walk goes
// on with the next key after a step. Without an i-th key it only sleeps the
// step. Returns the tick (milliseconds, as GetTickCount counts them) at which
// the last window began. The caller's thread sleeps throughout.
uint32_t walk_present_keys(const KeyTable &table, const std::function<bool(const KeyRecord &key)> &visit,
	KeyWaitTiming timing = {});

struct KeyWaitResult {
	std::optional<KeyRecord> key; // none: no present key had the serial
	uint32_t window_tick = 0;     // when the window in which it was found began
};

// The present key whose serial is exactly the text.
KeyWaitResult wait_for_key(const KeyTable &table, std::string_view serial, KeyWaitTiming timing = {});

// Every key seen until a window passes without one (at least one window).
std::vector<KeyRecord> collect_present_keys(const KeyTable &table, KeyWaitTiming timing = {});

} // namespace qel::service

#endif
