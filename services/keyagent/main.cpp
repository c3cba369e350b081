// qelUKeyService: the key agent. Run by the service manager, or in a console
// with an argument it does not take as an action (--debug).
//   qelUKeyService [--install | --uninstall | --start | --stop | --debug]
#include "services/common/AllowedRoots.h"
#include "services/common/ConfigFile.h"
#include "KeyAgent.h"
#include "services/keys/KeyServiceMain.h"
#include "services/keys/SealImages.h"

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
	using namespace qel;
	std::unique_ptr<keyagent::KeyAgent> agent;
	const services::KeyServiceProgram program = {
		.name = keyagent::agent_name,
		.push_text = keyagent::key_topic_text,
		.start =
			[&](services::KeyTable &keys, const services::ServiceProgram &) {
				keyagent::AgentOptions options;
				options.configuration = services::program_file_folder() / keyagent::configuration_name;
				options.seal_image_dir = services::seal_image_folder_of(keyagent::agent_name);
				options.open_link_dir = services::open_link_folder_of(keyagent::agent_name);
				agent = std::make_unique<keyagent::KeyAgent>(keys, std::move(options));
				std::printf("qelUKeyService starting...\n");
				return true;
			},
		.step = [&] { agent->step(); },
		.stop = [&] { agent.reset(); },
	};
	return services::key_service_main(program, argc, argv);
}
