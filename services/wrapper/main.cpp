// VelinMServiceWS: the service that keeps the document service running.
#include "child_watch.h"
#include "services/control/service_control.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

using namespace qel::services;

namespace {

// The setting QEL_WRAPPER_HANG_SECONDS: how long the child's loop may give no
// sign of life before it is ended and started again.
std::chrono::milliseconds hang_limit()
{
	const char *setting = std::getenv("QEL_WRAPPER_HANG_SECONDS");
	char *end = nullptr;
	const long seconds = setting ? std::strtol(setting, &end, 10) : 0;
	if (!setting || *end || seconds <= 0 || seconds > 86400)
		return ChildWatch::default_hang_limit;
	return std::chrono::seconds(seconds);
}

} // namespace

int main(int argc, char **argv)
{
	bool debug = false;
	for (int i = 1; i < argc; i++)
		debug = debug || std::strcmp(argv[i], "--debug") == 0;
	std::error_code failure;
	std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);

	ServiceProgram program;
	program.name = wrapper_service_name;
	program.test_stop_without_wait = true;
	program.console_pause = std::chrono::milliseconds(1000);
	program.event_type = qel::platform::EventType::information;
	program.event_text_limit = 1999;

	ChildWatch watch(self.parent_path() / child_program_name, debug, program, hang_limit());
	program.start = [&] {
		watch.start_child_process();
		return true;
	};
	program.step = [&] { watch.watch_child_process(); };
	program.stop = [&] { watch.stop_child_process(); };
	program.restarting = [&] { return watch.restarting(); };
	return service_program_main(program, argc, argv);
}
