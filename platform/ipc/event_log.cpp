#include "event_log.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace qel::platform {

namespace {

const char *type_name(EventType type)
{
	switch (type)
	{
	case EventType::error: return "error";
	case EventType::warning: return "warning";
	case EventType::information: return "information";
	case EventType::debug: return "debug";
	}
	return "information";
}

int syslog_priority(EventType type)
{
	switch (type)
	{
	case EventType::error: return LOG_ERR;
	case EventType::warning: return LOG_WARNING;
	case EventType::information: return LOG_INFO;
	case EventType::debug: return LOG_DEBUG;
	}
	return LOG_INFO;
}

// One event is one line: control characters would let a text forge others.
void append_clean(std::string &line, std::string_view text)
{
	for (char c : text)
		line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
}

void write_file_sink(const char *file, std::string_view source, EventType type, std::string_view text)
{
	char stamp[32];
	time_t now = time(nullptr);
	struct tm local;
	localtime_r(&now, &local);
	strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);

	std::string line = stamp;
	line += ' ';
	append_clean(line, source);
	line += '[' + std::to_string(getpid()) + "] " + type_name(type) + ": ";
	append_clean(line, text);
	line += '\n';

	// One write of an O_APPEND file keeps lines of concurrent writers whole.
	int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0)
		return;
	ssize_t ignored = write(fd, line.data(), line.size());
	(void)ignored;
	close(fd);
}

} // namespace

void report_event(std::string_view source, EventType type, std::string_view text)
{
	// openlog keeps the identity pointer: hold it and the message for the call.
	static std::mutex syslog_lock;
	{
		std::lock_guard guard(syslog_lock);
		std::string ident;
		append_clean(ident, source);
		std::string message;
		append_clean(message, text);
		openlog(ident.c_str(), LOG_PID, LOG_DAEMON);
		syslog(syslog_priority(type), "%s", message.c_str());
		closelog();
	}
	if (const char *file = std::getenv("QEL_EVENT_LOG_FILE"); file && *file)
		write_file_sink(file, source, type, text);
}

} // namespace qel::platform
