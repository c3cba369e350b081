// The other process of the named-object tests. "mutex NAME" takes the mutex,
// "event NAME" creates the event; each prints its status and holds the object
// until its standard input closes; an event owner prints "set" and ends once
// the event is set.
#include "platform/ipc/named_event.h"
#include "platform/ipc/named_mutex.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace qel::platform;

namespace {

// Returns when the input closes (true) or the test gives way to `done` (false).
template <typename Done>
bool wait_for_input_end(Done done)
{
	for (;;)
	{
		if (done())
			return false;
		pollfd input{ 0, POLLIN, 0 };
		if (poll(&input, 1, 5) > 0)
		{
			char byte;
			if (read(0, &byte, 1) <= 0)
				return true;
		}
	}
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3)
		return 2;
	if (std::strcmp(argv[1], "mutex") == 0)
	{
		NamedMutex mutex(argv[2]);
		const char *names[] = { "acquired", "already_held", "failed" };
		std::printf("%s\n", names[static_cast<int>(mutex.status())]);
		std::fflush(stdout);
		wait_for_input_end([] { return false; });
		return 0;
	}
	if (std::strcmp(argv[1], "event") == 0)
	{
		NamedEvent event(argv[2]);
		const char *names[] = { "created", "already_exists", "failed" };
		std::printf("%s\n", names[static_cast<int>(event.status())]);
		std::fflush(stdout);
		if (!wait_for_input_end([&] { return event.is_set(); }))
			std::printf("set\n");
		return 0;
	}
	return 2;
}
