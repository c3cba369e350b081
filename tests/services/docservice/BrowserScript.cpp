#include "BrowserScript.h"

#include "child_process.h"

#include <filesystem>

namespace qel::test {

std::string run_browser_script(const std::string &script, const std::vector<std::string> &arguments)
{
	const std::string folder = QEL_BROWSER_DIR;
	if (!std::filesystem::exists(folder + "/node_modules/playwright-core"))
		return "playwright-core is not installed: run scripts/install-deps.sh";
	std::vector<std::string> argv{QEL_NODE, folder + "/" + script};
	argv.insert(argv.end(), arguments.begin(), arguments.end());
	const auto run = run_program(argv, std::chrono::seconds(240));
	return run.status == 0 ? "" : "the browser run failed: " + run.output;
}

} // namespace qel::test
