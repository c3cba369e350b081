// A document service run in the test process on a free loopback port, its
// loop on a thread of its own, with settings in a private folder.
#pragma once

#include "services/docservice/DocService.h"
#include "services/docservice/Protocol.h"

#include "tests/support/temp_dir.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace qel::test {

// Port 0, web root "web", transfer folder "transfer", seal images "seals" and
// opened files' links "links" (all three 0700), program folder: all inside
// dir, which is the one allowed root besides the transfer folder.
docservice::DocServiceSettings service_settings(const TempDir &dir);

// The name a connection gave a file of the transfer folder that the service
// stored for it under a hidden name of its own; none for a file of the
// folder's own.
std::optional<std::string> sent_name(const std::filesystem::path &stored);
// The files of the folder stored for connections under that name.
std::vector<std::filesystem::path> sent_files(const std::filesystem::path &folder, const std::string &name);

// The table with the named entries' handlers replaced.
docservice::CommandTable commands_with(std::initializer_list<std::pair<const char *, docservice::CommandHandler>>
		handlers);

class RunningService
{
public:
	explicit RunningService(const docservice::DocServiceSettings &settings,
		docservice::CommandTable commands = docservice::document_service_commands(),
		const docservice::LoginCheck *login = nullptr);
	~RunningService();

	uint16_t port() const { return service_->port(); }
	services::KeyTable &keys() { return keys_; }

	// Runs f on the service's loop and returns its result.
	template <class F>
	auto on_loop(F f) -> decltype(f())
	{
		std::promise<decltype(f())> result;
		service_->loop().post([&] { result.set_value(f()); });
		return result.get_future().get();
	}
	size_t connections()
	{
		return on_loop([this] { return service_->connection_count(); });
	}
	size_t open_documents()
	{
		return on_loop([this] { return service_->open_documents(); });
	}

	// Waits until the service holds count connections.
	bool wait_for_connections(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
	services::KeyTable keys_{docservice::key_push_text};
	std::unique_ptr<docservice::DocService> service_;
	std::atomic<bool> stop_{false};
	std::thread thread_;
};

} // namespace qel::test
