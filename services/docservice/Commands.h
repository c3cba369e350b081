// The document service's command table: the 33 commands in look-up order,
// each with the keys whose absence makes it refuse the request, and the
// service-wide things a command may use.
#ifndef QEL_DOCSERVICE_COMMANDS_H
#define QEL_DOCSERVICE_COMMANDS_H

#include "services/common/AllowedRoots.h"
#include "services/common/CommandDispatcher.h"
#include "services/common/PeerPaths.h"
#include "services/common/TransferFolder.h"
#include "ConnState.h"
#include "services/keys/KeyWait.h"
#include "services/keys/PinGuard.h"
#include "Protocol.h"
#include "RateLimit.h"
#include "Settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::services {
class KeySigner;
class KeyTable;
class KeyWork;
} // namespace qel::services

namespace qel::docservice {

class JobLauncher;
class LoginCheck;

// Which subscribed connections a push goes to; every one when empty.
using Recipients = std::function<bool(const ConnState &connection)>;

struct ServiceContext {
	const DocServiceSettings &settings;
	const LoginCheck *login = nullptr;         // none: no credentials configured
	RateLimits *page_login_failures = nullptr; // each page's refused logins the service still checks
	JobLauncher *jobs = nullptr;
	services::KeyTable *keys = nullptr;
	uint16_t port = 0; // where the service listens
	// Sends a push to the subscribed connections it is for; the number reached.
	std::function<int(std::shared_ptr<const std::string>, const Recipients &)> broadcast;
	services::KeyWaitTiming key_wait = {};        // how commands wait for a key
	services::AllowedRoots roots;                 // the paths a peer may name
	boost::asio::io_context *io = nullptr;        // the loop whose timer they wait on
	services::TransferFolder *transfer = nullptr; // none: no transfer folder
	services::KeySigner *signer = nullptr;        // the signing blocks of keys, over the key work
	services::KeyWork *key_work = nullptr;        // seals opened, digests signed, PINs changed
};

using Dispatcher = services::CommandDispatcher<ConnState, ServiceContext>;
using CommandCall = Dispatcher::Call;
using Command = services::Command<CommandCall>;
using CommandHandler = Command::Handler;
using CommandTable = Dispatcher::Table;

const CommandTable &document_service_commands();

// The paths the connection of the call may name.
inline services::PeerPaths paths_of(const CommandCall &call)
{
	return {call.service.roots, call.service.transfer, call.connection.number()};
}

// The dispatch of the document service's protocol over commands; with
// "requireLogin", commands but ws_Register, ws_Logout and ws_Heart answer
// "code" 0 until the connection has logged in. Requests and replies are
// logged in debug mode.
Dispatcher document_dispatcher(ServiceContext &context, CommandTable commands);

// The most entries one ws_Sign may hold.
inline constexpr int max_sign_entries = 64;

// Whom the request's PINs come from: the connection's page, and for this
// user's own programs (a connection without Origin) a person at this
// machine when the request says its PIN was typed into a PIN prompt
// ("pinPrompt" 1).
services::PinAsker pin_asker(const CommandCall &call);

// What the key commands wait for before they run (their preludes).
using Ready = std::function<void()>;
void wait_for_present_keys(CommandCall &call, Ready ready); // ws_ListUKey
void wait_for_request_key(CommandCall &call, Ready ready);  // "sn" with a "pin"
void wait_for_hash_key(CommandCall &call, Ready ready);     // ws_SignOnHash: with a 32-byte "hash"
void wait_for_document_key(CommandCall &call, Ready ready); // on the connection's document
void wait_for_picture_key(CommandCall &call, Ready ready);  // ws_AddImage: a non-empty "sn" and "pin"
void wait_for_entry_keys(CommandCall &call, Ready ready);   // ws_Sign: every entry's "sn"

// The connection commands and the signing-job command.
Json msg_broadcast_push(CommandCall &call);
Json register_login(CommandCall &call);
Json logout(CommandCall &call);
Json heart(CommandCall &call);
Json msg_broadcast(CommandCall &call);
Json sign_pro_ex(CommandCall &call);

// The document commands: the connection's one document.
// {"fileId", "pageCnt", "code"} of a document opened (none: the empty id).
Json opened_reply(const wire::Request &request, const std::string &file_id, int pages);
// Why the document did not open, as "msg", when the core told.
void add_open_failure(cJSON *reply, const coreface::CoreDocument &document);
// opened_reply of one that did not open, with add_open_failure.
Json not_opened_reply(const wire::Request &request, const coreface::CoreDocument &document);
Json open_file(CommandCall &call);
Json save_file(CommandCall &call);
Json save_file_as(CommandCall &call);
Json close_file(CommandCall &call);
Json upload_pdf(CommandCall &call);
Json download_pdf(CommandCall &call);
Json trans_file_down(CommandCall &call);
Json trans_file_up(CommandCall &call);
Json clear_sign(CommandCall &call);
Json verify(CommandCall &call);
Json list_sign_field(CommandCall &call);
Json get_signature(CommandCall &call);
Json get_page_image(CommandCall &call);
Json add_image(CommandCall &call);
Json delete_image(CommandCall &call);
Json list_image(CommandCall &call);
Json text_to_image(CommandCall &call);

// The key, seal and signing commands.
Json list_ukey(CommandCall &call);
Json get_ukey(CommandCall &call);
Json get_eseal(CommandCall &call);
Json verify_eseal(CommandCall &call);
Json sign_on_hash(CommandCall &call);
Json verify_on_hash(CommandCall &call);
Json set_pin(CommandCall &call);
Json sign(CommandCall &call);
Json sign_quickly(CommandCall &call);
Json sign_quickly_ex(CommandCall &call);

} // namespace qel::docservice

#endif
