// A scenario run in a child process with namespaces of its own (a network
// whose loopback the test sets up, mounts of its own), so that a test can
// change what only root may change without touching the machine.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qel::test {

// Runs scenario in a child process in new namespaces (unshare flags) after
// setup there; what the scenario returns, or none when the namespaces could
// not be made or setup failed (without root).
std::optional<std::string> in_own_namespaces(int flags, const std::function<bool()> &setup,
	const std::function<std::string()> &scenario);

} // namespace qel::test
