/*
 * Wraps a key service in the generic service program. The key table and seal library are built at
 * start, before the program's own start, and torn down after its stop, seal library first. Stdout
 * is line-buffered, and SIGPIPE is ignored so that a write to a closed socket fails with an error
 * instead of ending the process.
 */
#include "KeyServiceMain.h"

#include "services/common/DescriptorLimit.h"
#include "SealLibrary.h"

#include <csignal>
#include <cstdio>
#include <memory>

namespace qel::services {

int key_service_main(const KeyServiceProgram &key_program, int argc, const char *const *argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	signal(SIGPIPE, SIG_IGN);
	raise_descriptor_limit();
	services::ServiceProgram program;
	program.name = key_program.name;
	program.ignore_interrupts = true;

	std::unique_ptr<KeyTable> keys;
	std::unique_ptr<SealLibrary> seal_library;
	program.start = [&] {
		keys = std::make_unique<KeyTable>(key_program.push_text);
		seal_library = std::make_unique<SealLibrary>(*keys);
		return key_program.start(*keys, program);
	};
	program.step = key_program.step;
	program.stop = [&] {
		key_program.stop();
		seal_library.reset();
		keys.reset();
	};
	return services::service_program_main(program, argc, argv);
}

} // namespace qel::services
