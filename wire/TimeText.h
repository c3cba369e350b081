// The UTC time text of the messages (heartbeats, replies, the key agent's
// topics).
#ifndef QEL_WIRE_TIME_TEXT_H
#define QEL_WIRE_TIME_TEXT_H

#include <ctime>
#include <string>

namespace qel::wire {

// UTC as "D:20240615040000z".
std::string utc_text(std::time_t when);

} // namespace qel::wire

#endif
