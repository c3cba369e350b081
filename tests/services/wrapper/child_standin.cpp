// Stands in for the document service under the wrapper: one instance by its
// mutex, alive while it holds its named event and its loop beats, ending once
// the event is set. It prints its arguments and its end to the output it
// inherits. A file beside it changes what it does: "exit-3" makes it end at
// once with status 3; "hang" makes its loop stop beating for good while it
// keeps the event, and is taken away, so the next copy beats again.
#include "platform/ipc/liveness.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/named_mutex.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace qel::platform;

int main(int argc, char **argv)
{
	const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
	if (std::filesystem::exists(folder / "exit-3"))
		return 3;
	NamedMutex mutex("mutex_VelinMServiceWSnt");
	if (mutex.status() != NamedMutex::Status::acquired) {
		std::printf("child %d: mutex taken\n", static_cast<int>(getpid()));
		return 0;
	}
	LivenessBeat beat("VelinMServiceWSnt");
	NamedEvent event("event_VelinMServiceWSnt");
	std::printf("child %d: args", static_cast<int>(getpid()));
	for (int i = 0; i < argc; i++)
		std::printf(" [%s]", argv[i]);
	std::printf("\n");
	std::fflush(stdout);
	bool hung = false;
	while (!event.is_set()) {
		hung = hung || std::filesystem::remove(folder / "hang");
		if (!hung)
			beat.beat();
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	std::printf("child %d: exit\n", static_cast<int>(getpid()));
	return 0;
}
