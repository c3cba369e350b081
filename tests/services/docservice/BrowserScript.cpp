/*
 * Runs one Node.js script as a child process and turns how it ended into a message: empty for
 * status 0, otherwise the reason followed by everything the child printed. With an interrupt
 * callback, the run first waits for the script to print "interrupt", then calls the callback and
 * closes the script's input before waiting for its end.
 */
#include "BrowserScript.h"

#include "tests/support/child_process.h"

#include <filesystem>

namespace qel::test {

std::string run_browser_script(const std::string &script, const std::vector<std::string> &arguments,
	const std::function<void()> &interrupt)
{
	// Each wait gets the whole 240 s on its own, so a run with an interrupt can take up to twice
	// that before it is given up.
	constexpr auto limit = std::chrono::seconds(240);
	const std::string folder = QEL_BROWSER_DIR;
	if (!std::filesystem::exists(folder + "/node_modules/playwright-core"))
		return "playwright-core is not installed: run scripts/install-deps.sh";
	std::vector<std::string> argv{QEL_NODE, folder + "/" + script};
	argv.insert(argv.end(), arguments.begin(), arguments.end());
	ChildProcess child(argv);
	if (interrupt) {
		if (!child.wait_for_output("interrupt\n", limit))
			return "the script did not ask to be interrupted: " + child.output();
		interrupt();
		child.close_input();
	}
	const auto status = child.wait(limit);
	if (!status)
		return "the browser run did not end: " + child.output();
	return *status == 0 ? "" : "the browser run failed: " + child.output();
}

} // namespace qel::test
