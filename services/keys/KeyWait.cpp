#include "KeyWait.h"

#include <thread>

namespace qel::service {

namespace {

using Clock = std::chrono::steady_clock;

uint32_t tick_of(Clock::time_point when)
{
	return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
}

} // namespace

uint32_t walk_present_keys(const KeyTable &table, const std::function<bool(const KeyRecord &key)> &visit,
	KeyWaitTiming timing)
{
	auto window_start = Clock::now();
	for (int index = 0;;) {
		if (const auto key = table.present(index)) {
			if (visit(*key))
				return tick_of(window_start);
			window_start = Clock::now();
			index++;
		}
		std::this_thread::sleep_for(timing.step);
		if (Clock::now() >= window_start + timing.window)
			return tick_of(window_start);
	}
}

KeyWaitResult wait_for_key(const KeyTable &table, std::string_view serial, KeyWaitTiming timing)
{
	KeyWaitResult result;
	result.window_tick = walk_present_keys(
		table,
		[&](const KeyRecord &key) {
			if (key.serial() != serial)
				return false;
			result.key = key;
			return true;
		},
		timing);
	return result;
}

std::vector<KeyRecord> collect_present_keys(const KeyTable &table, KeyWaitTiming timing)
{
	std::vector<KeyRecord> keys;
	walk_present_keys(
		table,
		[&](const KeyRecord &key) {
			keys.push_back(key);
			return false;
		},
		timing);
	return keys;
}

} // namespace qel::service
