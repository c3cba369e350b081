// The document service for a benchmark: its folders in a temporary folder of
// its own, a free loopback port, its loop on a thread of its own.
#pragma once

#include "services/docservice/DocService.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace qel::bench {

class BenchService
{
public:
	explicit BenchService(qel::services::KeyTable &keys)
		: dir_(std::filesystem::temp_directory_path() / ("qel-service-bench-" + std::to_string(getpid()))),
		  service_(settings(dir_), keys, nullptr)
	{
		started_ = !service_.start();
		if (started_)
			loop_ = std::thread([this] { service_.run([this] { return stop_.load(); }); });
	}
	~BenchService()
	{
		stop_ = true;
		if (loop_.joinable())
			loop_.join();
		std::filesystem::remove_all(dir_);
	}

	bool started() const { return started_; }
	const std::string &failure() const { return service_.failure(); }
	uint16_t port() const { return service_.port(); }

private:
	static qel::docservice::DocServiceSettings settings(const std::filesystem::path &dir)
	{
		std::filesystem::create_directories(dir);
		qel::docservice::DocServiceSettings settings;
		settings.program_dir = dir;
		settings.port = 0;
		settings.web_root = dir;
		settings.transfer_dir = dir;
		settings.seal_image_dir = dir;
		return settings;
	}

	std::filesystem::path dir_;
	qel::docservice::DocService service_;
	std::atomic<bool> stop_{false};
	std::thread loop_;
	bool started_ = false;
};

} // namespace qel::bench
