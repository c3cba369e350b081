// VelinMServiceWSnt: the document service. One instance per user (named
// mutex), stopped by its named event, serving WebSocket and static files on
// its port until then.
//   VelinMServiceWSnt [--debug]
//   VelinMServiceWSnt --set-login <user>   (the password is read from stdin)
#include "services/common/DescriptorLimit.h"
#include "services/common/TransferFolder.h"
#include "DocService.h"
#include "Login.h"
#include "Protocol.h"
#include "services/keys/SealLibrary.h"
#include "Settings.h"
#include "platform/ipc/event_log.h"
#include "platform/ipc/liveness.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/named_mutex.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

using namespace qel;
using namespace qel::docservice;

namespace {

constexpr char mutex_name[] = "mutex_VelinMServiceWSnt";
constexpr char event_name[] = "event_VelinMServiceWSnt";

void ignore_signal(int) {}

// SIGTERM and SIGINT do not stop the service (its event does). A handler,
// not SIG_IGN, so that started clients get the default back on exec.
void ignore_stop_signals()
{
	struct sigaction action {};
	action.sa_handler = ignore_signal;
	sigemptyset(&action.sa_mask);
	sigaction(SIGTERM, &action, nullptr);
	sigaction(SIGINT, &action, nullptr);
	signal(SIGPIPE, SIG_IGN);
}

// Files "$tmp_*" and connections' files left in the transfer folder by an
// earlier run.
void clean_temp_files(const std::filesystem::path &folder)
{
	DIR *dir = folder.empty() ? nullptr : opendir(folder.c_str());
	if (!dir)
		return;
	const int dir_fd = dirfd(dir);
	while (const dirent *entry = readdir(dir))
		if ((std::strncmp(entry->d_name, "$tmp_", 5) == 0 || services::is_connection_file(entry->d_name)) &&
			entry->d_type != DT_DIR)
			unlinkat(dir_fd, entry->d_name, 0);
	closedir(dir);
}

int set_login(const std::string &user)
{
	const DocServiceSettings settings = load_settings(program_folder(), false);
	std::string password;
	std::getline(std::cin, password);
	std::string problem;
	const bool written = write_login_file(settings.login_file, user, password, problem);
	std::fill(password.begin(), password.end(), '\0');
	if (!written) {
		std::fprintf(stderr, "%s\n", problem.c_str());
		return 1;
	}
	std::printf("login of %s written to %s\n", user.c_str(), settings.login_file.c_str());
	return 0;
}

void report_failure(const std::string &what, int code)
{
	platform::report_event(service_name, platform::EventType::error, what + " failed with " + std::to_string(code));
}

} // namespace

int main(int argc, char **argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	if (argc == 3 && std::strcmp(argv[1], "--set-login") == 0)
		return set_login(argv[2]);
	const bool debug = argc == 2 && std::strcmp(argv[1], "--debug") == 0;
	ignore_stop_signals();
	services::raise_descriptor_limit();

	platform::NamedMutex mutex(mutex_name);
	if (mutex.status() == platform::NamedMutex::Status::failed) {
		std::printf("###创建mutex_VelinMServiceWSnt互斥量错误###\n");
		return 0;
	}
	if (mutex.status() == platform::NamedMutex::Status::already_held) {
		std::printf("###mutex_VelinMServiceWSnt已经存在###\n");
		return 0;
	}
	// Before the event: a watcher that sees the event sees this run's beat.
	platform::LivenessBeat beat(service_name);
	platform::NamedEvent stop(event_name);
	if (stop.status() == platform::NamedEvent::Status::failed) {
		std::printf("###创建event_VelinMServiceWSnt信号量错误###\n");
		return 0;
	}
	if (stop.status() == platform::NamedEvent::Status::already_exists)
		std::printf("###event_VelinMServiceWSnt已经存在###\n");

	const DocServiceSettings settings = load_settings(program_folder(), debug);
	std::optional<LoginCheck> login;
	if (std::filesystem::exists(settings.login_file)) {
		std::string problem;
		login = LoginCheck::load(settings.login_file, problem);
		if (!login)
			platform::report_event(service_name, platform::EventType::warning, problem);
	}
	if (settings.require_login && !login)
		platform::report_event(service_name, platform::EventType::warning,
			"requireLogin is set but no login is configured: no connection can log in");

	services::KeyTable keys(key_push_text);
	services::SealLibrary seal_library(keys);
	DocService service(settings, keys, login ? &*login : nullptr);
	if (const auto error = service.start()) {
		std::printf("%s: %s\n", service.failure().c_str(), error.message().c_str());
		report_failure(service.failure(), error.value());
		return 1;
	}
	std::printf("VelinMServiceWSnt started on port %u\n", static_cast<unsigned>(service.port()));
	if (settings.tls)
		std::printf("ssl-mode enabled...\n");
	if (!service.notice().empty()) {
		std::printf("%s\n", service.notice().c_str());
		platform::report_event(service_name, platform::EventType::warning, service.notice());
	}
	clean_temp_files(settings.transfer_dir);
	setpriority(PRIO_PROCESS, 0, -10);

	service.run([&] {
		beat.beat();
		return stop.is_set();
	});
	std::printf("###收到退出事件信号，服务退出...\n");
	return 0;
}
