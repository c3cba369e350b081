// Stands in for the document service under the wrapper: one instance by its
// mutex, alive while it holds its named event, ending once the event is set.
// It prints its arguments and its end to the output it inherits.
#include "named_event.h"
#include "named_mutex.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace qel::platform;

int main(int argc, char **argv)
{
	NamedMutex mutex("mutex_VelinMServiceWSnt");
	if (mutex.status() != NamedMutex::Status::acquired)
	{
		std::printf("child %d: mutex taken\n", static_cast<int>(getpid()));
		return 0;
	}
	NamedEvent event("event_VelinMServiceWSnt");
	std::printf("child %d: args", static_cast<int>(getpid()));
	for (int i = 0; i < argc; i++)
		std::printf(" [%s]", argv[i]);
	std::printf("\n");
	std::fflush(stdout);
	while (!event.is_set())
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	std::printf("child %d: exit\n", static_cast<int>(getpid()));
	return 0;
}
