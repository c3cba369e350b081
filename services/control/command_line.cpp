/*
 * Turns the arguments into a ServiceMode by exact string match against a fixed table; when several
 * flags are given, the last one matched wins.
 */
#include "service_control.h"

#include <cstring>

namespace qel::services {

ServiceMode parse_command_line(int argc, const char *const *argv)
{
	static const struct
	{
		const char *argument;
		ServiceMode mode;
	} selecting[] = {
		{ "--install", ServiceMode::install },
		{ "--uninstall", ServiceMode::uninstall },
		{ "--start", ServiceMode::start },
		{ "--stop", ServiceMode::stop },
		{ "--debug", ServiceMode::console },
	};
	if (argc <= 1)
		return ServiceMode::service;
	// Unmatched arguments keep this default, so "x --stop y" gives stop and "x y" gives console.
	ServiceMode mode = ServiceMode::console;
	for (int i = 1; i < argc; i++)
		for (const auto &entry : selecting)
			if (std::strcmp(argv[i], entry.argument) == 0)
				mode = entry.mode;
	return mode;
}

} // namespace qel::services
