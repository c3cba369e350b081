/*
 * Helpers for tests that run the document service inside the test process. service_settings lays
 * out a private folder tree, sent_name and sent_files pick out transfer files stored for
 * connections, and commands_with patches handlers into the stock command table. RunningService
 * starts the service, runs its loop on its own thread until its destructor sets the stop flag, and
 * answers questions by posting work to that loop.
 */
#include "RunningService.h"

#include <regex>
#include <stdexcept>
#include <sys/stat.h>

namespace qel::test {

docservice::DocServiceSettings service_settings(const TempDir &dir)
{
	docservice::DocServiceSettings settings;
	settings.program_dir = dir.path();
	settings.port = 0;
	settings.web_root = dir.path() / "web";
	settings.transfer_dir = dir.path() / "transfer";
	settings.seal_image_dir = dir.path() / "seals";
	settings.open_link_dir = dir.path() / "links";
	settings.allowed_roots = {dir.path()};
	settings.login_file = dir.path() / "VelinMServiceWSnt.login";
	std::filesystem::create_directories(settings.web_root);
	// The transfer, seal-image and link folders are made owner-only (0700); the web root keeps
	// default permissions.
	for (const auto &folder : {settings.transfer_dir, settings.seal_image_dir, settings.open_link_dir}) {
		std::filesystem::create_directories(folder);
		chmod(folder.c_str(), 0700);
	}
	return settings;
}

std::optional<std::string> sent_name(const std::filesystem::path &stored)
{
	// For example, ".conn-0a1b2c3d-7-report.pdf" gives "report.pdf"; the whole name must match, so
	// any other file gives none.
	static const std::regex form(R"(\.conn-[0-9a-f]{8}-[0-9]+-(.+))");
	const std::string name = stored.filename().string();
	std::smatch match;
	if (!std::regex_match(name, match, form))
		return std::nullopt;
	return match[1].str();
}

std::vector<std::filesystem::path> sent_files(const std::filesystem::path &folder, const std::string &name)
{
	std::vector<std::filesystem::path> found;
	for (const auto &entry : std::filesystem::directory_iterator(folder))
		if (sent_name(entry.path()) == name)
			found.push_back(entry.path());
	return found;
}

docservice::CommandTable commands_with(std::initializer_list<std::pair<const char *, docservice::CommandHandler>>
		handlers)
{
	docservice::CommandTable table = docservice::document_service_commands();
	// Every table entry with a matching name gets the handler; an unknown name throws logic_error,
	// so a mistyped command fails the test.
	for (const auto &[name, handler] : handlers) {
		bool found = false;
		for (auto &command : table)
			if (std::string_view(command.name) == name) {
				command.handler = handler;
				found = true;
			}
		if (!found)
			throw std::logic_error(std::string("no command ") + name);
	}
	return table;
}

RunningService::RunningService(const docservice::DocServiceSettings &settings, docservice::CommandTable commands,
	const docservice::LoginCheck *login)
	: service_(std::make_unique<docservice::DocService>(settings, keys_, login, std::move(commands)))
{
	// A failed start throws with the service's failure text before the thread exists, so no loop
	// is left running.
	if (const auto error = service_->start())
		throw std::runtime_error(service_->failure() + ": " + error.message());
	// run polls the lambda; stop_ is atomic because the test thread sets it while the loop thread
	// reads it.
	thread_ = std::thread([this] { service_->run([this] { return stop_.load(); }); });
}

RunningService::~RunningService()
{
	// The stop flag ends run at its next poll; join must finish before service_ is destroyed.
	stop_ = true;
	thread_.join();
}

// Polls every 5 ms through connections(), which runs on the loop; returns false once the limit has
// passed.
bool RunningService::wait_for_connections(size_t count, std::chrono::milliseconds limit)
{
	const auto end = std::chrono::steady_clock::now() + limit;
	while (connections() != count) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

} // namespace qel::test
