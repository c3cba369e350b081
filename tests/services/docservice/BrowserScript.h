// A script of tests/browser run by Node.js, driving Debian's Chromium
// through playwright-core (installed by scripts/install-deps.sh).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qel::test {

// "" when the script ran to its end with status 0, else what went wrong.
// When the script prints "interrupt", interrupt() runs and the script's
// standard input is closed to let it go on.
std::string run_browser_script(const std::string &script, const std::vector<std::string> &arguments,
	const std::function<void()> &interrupt = nullptr);

} // namespace qel::test
