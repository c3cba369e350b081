// qelUKeyService: the key agent. Run by the service manager, or in a console
// with an argument it does not take as an action (--debug).
//   qelUKeyService [--install | --uninstall | --start | --stop | --debug]
#include "AllowedRoots.h"
#include "ConfigFile.h"
#include "KeyAgent.h"
#include "SealImages.h"
#include "SealLibrary.h"
#include "service_control.h"

#include <csignal>
#include <cstdio>
#include <memory>

using namespace qel;
using namespace qel::keyagent;

int main(int argc, char **argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	signal(SIGPIPE, SIG_IGN);
	services::ServiceProgram program;
	program.name = agent_name;
	program.ignore_interrupts = true;

	std::unique_ptr<service::KeyTable> keys;
	std::unique_ptr<service::SealLibrary> seal_library;
	std::unique_ptr<KeyAgent> agent;
	program.start = [&] {
		AgentOptions options;
		options.configuration = service::program_file_folder() / configuration_name;
		options.seal_image_dir = service::seal_image_folder_of(agent_name);
		options.open_link_dir = service::open_link_folder_of(agent_name);
		keys = std::make_unique<service::KeyTable>(key_topic_text);
		seal_library = std::make_unique<service::SealLibrary>(*keys);
		agent = std::make_unique<KeyAgent>(*keys, std::move(options));
		std::printf("qelUKeyService starting...\n");
		return true;
	};
	program.step = [&] { agent->step(); };
	program.stop = [&] {
		agent.reset();
		seal_library.reset();
		keys.reset();
	};
	return services::service_program_main(program, argc, argv);
}
