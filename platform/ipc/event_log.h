// The event log of the services: syslog, plus a file sink when the setting
// QEL_EVENT_LOG_FILE names a file (containers have no syslog socket). Lines
// never carry secrets: callers pass texts that are safe to keep.
#ifndef QEL_PLATFORM_EVENT_LOG_H
#define QEL_PLATFORM_EVENT_LOG_H

#include <string_view>

namespace qel::platform {

// debug carries what a program would show a debugger only: syslog's
// debug priority (and the file sink).
enum class EventType
{
	error,
	warning,
	information,
	debug
};

// Writes one event of the source (a service name) with its text.
void report_event(std::string_view source, EventType type, std::string_view text);

} // namespace qel::platform

#endif
