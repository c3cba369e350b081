// The commands of the PDF seal service in look-up order, each with the keys
// whose absence makes it refuse the request; the key agent answers the first
// ten of them with the same code.
#ifndef QEL_SEALSERVICE_SEAL_COMMANDS_H
#define QEL_SEALSERVICE_SEAL_COMMANDS_H

#include "AllowedRoots.h"
#include "SealProtocol.h"
#include "ServiceKeys.h"

#include <array>
#include <filesystem>
#include <vector>

namespace qel::sealservice {

struct SealServiceContext {
	service::KeyTable &keys;
	service::SealImageFolder seal_images; // the service's own folder
	std::filesystem::path transfer_dir;   // what ws_TransFile reads
	service::KeyWaitTiming key_wait = {};
	service::AllowedRoots roots;          // the paths a peer may name
};

struct CmdCall {
	const cJSON *request;
	bool &subscribed; // the connection's key-notice subscription
	SealServiceContext &service;
};

// The reply object; null makes the dispatcher answer the unknown-command error.
using CmdHandler = Json (*)(CmdCall &call);

struct Cmd {
	const char *name;
	std::array<const char *, 7> refuses_without; // unused entries are null
	CmdHandler handler;
};
using CmdTable = std::vector<Cmd>;

// The PDF seal service's eleven commands, and the key agent's first ten.
const CmdTable &seal_service_commands();
CmdTable key_agent_commands();

Json ukey_push(CmdCall &call);
Json list_ukey(CmdCall &call);
Json get_ukey(CmdCall &call);
Json get_signature(CmdCall &call);
Json get_eseal(CmdCall &call);
Json verify_eseal(CmdCall &call);
Json sign(CmdCall &call);
Json sign_on_hash(CmdCall &call);
Json verify(CmdCall &call);
Json verify_on_hash(CmdCall &call);
Json trans_file(CmdCall &call);

} // namespace qel::sealservice

#endif
