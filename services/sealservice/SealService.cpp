/*
 * Hosts the PDF seal service on a TLS listener with its own loop. The constructor wires the key
 * work, the signer, the command context and the dispatcher in member order, and the server's frame
 * callback then hands each frame and its connection state to that dispatcher. start() checks the
 * key file and then binds. Each poll() first broadcasts queued key notices, then runs one slice of
 * network events.
 */
#include "SealService.h"

namespace qel::sealservice {

namespace {

// TLS always; peers are the user it serves and its own.
services::ServerOptions server_options(const SealServiceSettings &settings)
{
	services::ServerOptions options = services::listener_options(settings, service_name, settings.configuration_file());
	// The user is captured by value, and account_id is computed when the policy runs, not when the
	// options are built.
	options.peers = services::PeerPolicy([user = settings.session_user] { return services::account_id(user); });
	return options;
}

} // namespace

// Members start in declaration order, so key_work_, signer_ and loop_ exist before context_ takes
// references to them and &loop_.io(). Reordering the members in the header would hand context_
// objects that are not yet built.
SealService::SealService(const SealServiceSettings &settings, services::KeyTable &keys,
	services::KeyWaitTiming key_wait)
	: settings_(settings), keys_(keys), key_work_(keys_, services::PinGuard::of_services()),
	  signer_(key_work_), context_{key_work_, signer_, services::SealImageFolder(settings_.seal_image_dir),
							  settings_.transfer_dir, key_wait,
							  services::AllowedRoots::of_service(settings_.transfer_dir, settings_.allowed_roots,
								  settings_.open_link_dir),
							  &loop_.io()},
	  dispatcher_(sealcommands::seal_dispatcher(context_, seal_service_commands())),
	  server_(
		  loop_.io(), server_options(settings_),
		  [this](std::string_view frame, sealcommands::SealConnection &connection,
			  sealcommands::SealDispatcher::Answer answer) {
			  dispatcher_.dispatch(frame, connection, std::move(answer));
		  },
		  [](const services::WsConnection &connection) {
			  // Each new connection gets its own state, which records the page it speaks for.
			  auto state = std::make_unique<sealcommands::SealConnection>();
			  state->page = connection.page();
			  return state;
		  })
{
}

SealService::~SealService() = default;

bool SealService::start()
{
	// A key file problem stops start before the listener binds, and leaves error 0.
	if (const std::string problem = key_file_problem(settings_.key); !problem.empty()) {
		failure_ = problem + ": TLS not started";
		error_ = 0;
		return false;
	}
	if (const auto error = server_.start()) {
		failure_ = server_.failure();
		error_ = error.value();
		return false;
	}
	return true;
}

void SealService::poll(std::chrono::milliseconds length)
{
	for (auto &notice : keys_.take_pushes())
		server_.broadcast(std::make_shared<const std::string>(std::move(notice)));
	loop_.run_slice(length);
}

} // namespace qel::sealservice
