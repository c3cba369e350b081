// qelServiceWS: the PDF seal service. Run by the service manager, or in a
// console with an argument it does not take as an action (--debug).
//   qelServiceWS [--install | --uninstall | --start | --stop | --debug]
#include "ConfigFile.h"
#include "SealLibrary.h"
#include "SealService.h"
#include "service_control.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

using namespace qel;
using namespace qel::sealservice;

int main(int argc, char **argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	signal(SIGPIPE, SIG_IGN);
	services::ServiceProgram program;
	program.name = service_name;
	program.ignore_interrupts = true;

	std::unique_ptr<service::KeyTable> keys;
	std::unique_ptr<service::SealLibrary> seal_library;
	std::unique_ptr<SealService> service;
	program.start = [&] {
		keys = std::make_unique<service::KeyTable>(key_notice_text);
		seal_library = std::make_unique<service::SealLibrary>(*keys);
		service = std::make_unique<SealService>(load_seal_service_settings(service::program_file_folder()), *keys);
		if (!service->start()) {
			std::printf("%s\n", service->failure().c_str());
			if (service->error() == 0) {
				platform::report_event(program.name, platform::EventType::error, service->failure());
				return false;
			}
			errno = service->error();
			services::report_event_error(program, service->failure());
			return false;
		}
		std::printf("qelServiceWS started on port %u\n", static_cast<unsigned>(service->port()));
		return true;
	};
	program.step = [&] { service->poll(std::chrono::milliseconds(1000)); };
	program.stop = [&] {
		service.reset();
		seal_library.reset();
		keys.reset();
	};
	return services::service_program_main(program, argc, argv);
}
