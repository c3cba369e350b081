// libFuzzer target: one frame through the document service's dispatch, as a
// peer would send it, on a fresh connection. The client program does not
// exist, so no signing job ever starts.
#include "Dispatcher.h"
#include "JobLaunch.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace qel::docservice;

namespace {

DocServiceSettings FuzzSettings()
{
	DocServiceSettings settings;
	settings.program_dir = "/nonexistent";
	return settings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const DocServiceSettings settings = FuzzSettings();
	static JobLauncher jobs(JobSettings{settings.client_program(), "/nonexistent", "", "", ":0", "/nonexistent"});
	static ServiceContext context{settings, nullptr, &jobs, nullptr, 8800,
		[](std::shared_ptr<const std::string> text) { return text->empty() ? 0 : 1; }};
	static Dispatcher dispatcher(context, document_service_commands());
	ConnState connection;
	dispatcher.dispatch(std::string_view(reinterpret_cast<const char *>(data), size), connection);
	return 0;
}

// No connection of this target holds a document: the document core is not
// linked, and these are never reached.
extern "C" int dllVelinMClose(core_session *)
{
	__builtin_trap();
}
extern "C" int dllVelinMExit(core_session **)
{
	__builtin_trap();
}
