// qelServiceWS: the PDF seal service. Run by the service manager, or in a
// console with an argument it does not take as an action (--debug).
//   qelServiceWS [--install | --uninstall | --start | --stop | --debug]
#include "services/common/ConfigFile.h"
#include "services/keys/KeyServiceMain.h"
#include "SealService.h"

#include <cerrno>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
	using namespace qel;
	using sealservice::service_name;
	std::unique_ptr<sealservice::SealService> service;
	const auto start = [&](services::KeyTable &keys, const services::ServiceProgram &control) {
		const auto settings = sealservice::load_seal_service_settings(services::program_file_folder());
		service = std::make_unique<sealservice::SealService>(settings, keys);
		if (service->start()) {
			std::printf("qelServiceWS started on port %u\n", static_cast<unsigned>(service->port()));
			if (!service->notice().empty()) {
				std::printf("%s\n", service->notice().c_str());
				platform::report_event(service_name, platform::EventType::warning, service->notice());
			}
			return true;
		}
		std::printf("%s\n", service->failure().c_str());
		if (service->error() == 0) {
			platform::report_event(service_name, platform::EventType::error, service->failure());
			return false;
		}
		errno = service->error();
		services::report_event_error(control, service->failure());
		return false;
	};
	const services::KeyServiceProgram program = {
		.name = service_name,
		.push_text = sealcommands::key_notice_text,
		.start = start,
		.step = [&] { service->poll(std::chrono::milliseconds(1000)); },
		.stop = [&] { service.reset(); },
	};
	return services::key_service_main(program, argc, argv);
}
