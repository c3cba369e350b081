// VelinMServiceWS: the service that keeps the document service running.
#include "child_watch.h"
#include "service_control.h"

#include <cstring>
#include <filesystem>
#include <system_error>

using namespace qel::services;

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

	ChildWatch watch(self.parent_path() / child_program_name, debug, program);
	program.start = [&] {
		watch.start_child_process();
		return true;
	};
	program.step = [&] { watch.watch_child_process(); };
	program.stop = [&] { watch.stop_child_process(); };
	return service_program_main(program, argc, argv);
}
