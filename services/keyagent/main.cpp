// qelUKeyService: the key agent. Run by the service manager, or in a console
// with an argument it does not take as an action (--debug).
//   qelUKeyService [--install | --uninstall | --start | --stop | --debug]
#include "AllowedRoots.h"
#include "ConfigFile.h"
#include "KeyAgent.h"
#include "KeyServiceMain.h"
#include "SealImages.h"

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
	using namespace qel;
	std::unique_ptr<keyagent::KeyAgent> agent;
	const service::KeyServiceProgram program = {
		.name = keyagent::agent_name,
		.push_text = keyagent::key_topic_text,
		.start = [&](service::KeyTable &keys, const services::ServiceProgram &) {
			keyagent::AgentOptions options;
			options.configuration = service::program_file_folder() / keyagent::configuration_name;
			options.seal_image_dir = service::seal_image_folder_of(keyagent::agent_name);
			options.open_link_dir = service::open_link_folder_of(keyagent::agent_name);
			agent = std::make_unique<keyagent::KeyAgent>(keys, std::move(options));
			std::printf("qelUKeyService starting...\n");
			return true;
		},
		.step = [&] { agent->step(); },
		.stop = [&] { agent.reset(); },
	};
	return service::key_service_main(program, argc, argv);
}
