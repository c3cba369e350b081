// The commands the PDF seal service and the key agent share, in look-up
// order, each with the keys whose absence makes it refuse the request: the
// agent answers these ten, the PDF seal service these and ws_TransFile.
#ifndef QEL_SEALCOMMANDS_SEAL_COMMANDS_H
#define QEL_SEALCOMMANDS_SEAL_COMMANDS_H

#include "services/common/AllowedRoots.h"
#include "services/common/CommandDispatcher.h"
#include "SealProtocol.h"
#include "services/keys/ServiceKeys.h"

#include <filesystem>

namespace qel::sealcommands {

struct SealCommandContext {
	services::KeyWork &key_work;           // the keys and the work on them
	services::KeySigner &signer;           // the signing blocks of those keys
	services::SealImageFolder seal_images; // the service's own folder
	std::filesystem::path transfer_dir;    // what ws_TransFile reads; none for the agent
	services::KeyWaitTiming key_wait = {};
	services::AllowedRoots roots;          // the paths a peer may name
	boost::asio::io_context *io = nullptr; // the loop whose timer key waits run on
};

// What a connection keeps: whom it speaks for (WsConnection::page; "hub"
// for the agent's hub), which is whom its PINs count for, its key-notice
// subscription (ws_UKeyPush) and the keys the request in hand waited for.
struct SealConnection {
	std::string page;
	bool subscribed = false;
	services::RequestKeys keys;
};

using SealDispatcher = services::CommandDispatcher<SealConnection, SealCommandContext>;
using SealCall = SealDispatcher::Call;
using SealCommandTable = SealDispatcher::Table;

// The ten shared commands.
const SealCommandTable &shared_seal_commands();

// What the key commands wait for before they run, on the loop's timer: every
// present key (ws_ListUKey), or the key the request's "sn" names.
void wait_for_present_keys(SealCall &call, std::function<void()> ready);
void wait_for_request_key(SealCall &call, std::function<void()> ready);

// The dispatch of the protocol over commands: every request is logged with
// its PINs masked, replies are not.
SealDispatcher seal_dispatcher(SealCommandContext &context, SealCommandTable commands);

// Whom the request's PINs come from: the connection's page; never a person
// at a PIN prompt.
services::PinAsker pin_asker(const SealCall &call);

Json ukey_push(SealCall &call);
Json list_ukey(SealCall &call);
Json get_ukey(SealCall &call);
Json get_signature(SealCall &call);
Json get_eseal(SealCall &call);
Json verify_eseal(SealCall &call);
Json sign(SealCall &call);
Json sign_on_hash(SealCall &call);
Json verify(SealCall &call);
Json verify_on_hash(SealCall &call);

} // namespace qel::sealcommands

#endif
