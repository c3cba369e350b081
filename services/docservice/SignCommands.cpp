// ws_Sign, ws_SignQuickly, ws_SignQuicklyEx: seals of keys placed on the
// connection's document, or on a file named by path, signed through the
// key's signing callbacks with the PIN of the request that placed them. A
// key that refuses a PIN is not given another in the same request; why the
// last key refused is in the reply (add_key_refusal).
#include "Commands.h"
#include "DocumentRecords.h"
#include "DocumentSave.h"
#include "services/keys/ServiceKeys.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::docservice {

using wire::get_int;
using wire::get_string;

namespace {

// A seal to place: on page, or across page..page_to, in rect.
struct Placement {
	int page = 1;
	int page_to = 1;
	velinm_rect rect{};
	std::string field;
};

// The document core's sign call with a prepared seal; true when it signed
// (a PDF's signature is then made at the next save, with the block's PIN).
bool sign_with_seal(coreface::CoreDocument &document, signer_params &block, const services::PreparedSeal &seal,
	const Placement &placement)
{
	const int result =
		document.sign(block, seal.image_path, placement.page, placement.page_to, placement.rect, placement.field);
	OPENSSL_cleanse(block.pin, sizeof block.pin);
	return result == 0;
}

// The refusal of a document CanDoSign refuses: nothing is waited for or signed.
Json refused_reply(const wire::Request &request, int signable)
{
	Json reply = code_reply(request, 0);
	services::add_refusal_message(reply.get(), signable);
	return reply;
}

// The seal of a found key opened with the PIN; none when it was not read,
// and refusal says why.
std::optional<services::PreparedSeal> prepared_seal(CommandCall &call, const services::KeyRecord &key,
	std::string_view pin, services::KeyOutcome &refusal)
{
	services::PreparedSeal seal = services::prepare_seal(*call.service.key_work,
		services::SealImageFolder(call.service.settings.seal_image_dir), key, pin_asker(call), pin);
	if (!seal.outcome) {
		refusal = seal.outcome;
		return std::nullopt;
	}
	return seal;
}

// Whether the key took no PIN: a wrong one, or none while it is locked,
// paused or held.
bool refused_a_pin(const services::KeyOutcome &outcome)
{
	using services::KeyRefusal;
	return outcome.refusal == KeyRefusal::wrong_pin || outcome.refusal == KeyRefusal::locked ||
		outcome.refusal == KeyRefusal::paused || outcome.refusal == KeyRefusal::held ||
		outcome.refusal == KeyRefusal::held_for_person || outcome.refusal == KeyRefusal::unguarded;
}

// The key's refusal beside "code".
Json refused_reply(const wire::Request &request, int code, const services::KeyOutcome &refusal)
{
	Json reply = code_reply(request, code);
	services::add_key_refusal(reply.get(), refusal);
	return reply;
}

// Signs one entry of ws_Sign; false when its keys are missing, its key
// refused a PIN earlier in the request (refused: their serials), does not
// come or refuses this one (refusal: why), or the core refuses.
bool sign_entry(CommandCall &call, coreface::CoreDocument &document, const cJSON *entry,
	std::vector<std::string> &refused, services::KeyOutcome &refusal)
{
	const char *serial = get_string(entry, "sn");
	const char *pin = get_string(entry, "pin");
	const auto page = get_int(entry, "page");
	const char *field = get_string(entry, "sname");
	const auto rect = request_rect(cJSON_GetObjectItemCaseSensitive(entry, "rc"));
	if (!serial || !pin || !page || !field || !rect || !call.service.signer || !call.service.key_work ||
		std::find(refused.begin(), refused.end(), serial) != refused.end())
		return false;
	auto block = call.service.signer->params(pin_asker(call), serial, pin);
	const auto key = block ? call.connection.keys.find(serial).key : std::nullopt;
	if (!key)
		return false;
	const auto seal = prepared_seal(call, *key, pin, refusal);
	if (!seal) {
		if (refused_a_pin(refusal))
			refused.emplace_back(serial);
		return false;
	}
	const Placement placement{*page, get_int(entry, "pageTo").value_or(*page), *rect, field};
	return sign_with_seal(document, *block, *seal, placement);
}

// The key and point of ws_SignQuickly and ws_SignQuicklyEx.
struct PointRequest {
	std::string_view serial;
	std::string_view pin;
	int x, y;
};

std::optional<PointRequest> point_request(CommandCall &call)
{
	const auto serial = wire::string_member(call.request, "sn");
	const auto pin = wire::string_member(call.request, "pin");
	const auto x = get_int(call.request, "centerX");
	const auto y = get_int(call.request, "centerY");
	if (!serial || !pin || !x || !y)
		return std::nullopt;
	return PointRequest{*serial, *pin, *x, *y};
}

// The seal centred on the point, as a quick signature of the document: its
// field is "sf-<signatures + 1>-<tick the key wait's window began>".
bool sign_at_point(CommandCall &call, coreface::CoreDocument &document, const PointRequest &point,
	const services::KeyWaitResult &found, int page, int page_to, services::KeyOutcome &refusal)
{
	auto block = call.service.signer && call.service.key_work
		? call.service.signer->params(pin_asker(call), point.serial, point.pin)
		: std::nullopt;
	const auto seal = block ? prepared_seal(call, *found.key, point.pin, refusal) : std::nullopt;
	if (!seal)
		return false;
	const int signatures = std::max(document.signature_count(), 0);
	char field[64];
	std::snprintf(field, sizeof field, "sf-%d-%x", signatures + 1, found.window_tick);
	const velinm_rect box = document.seal_box(seal->image_path, page, point.x, point.y);
	return sign_with_seal(document, *block, *seal, {page, page_to, box, field});
}

} // namespace

// "code": the signatures made; an entry whose key is absent makes none and
// leaves the others standing.
Json sign(CommandCall &call)
{
	coreface::CoreDocument *document = call.connection.document_for(call.request);
	const cJSON *list = cJSON_GetObjectItemCaseSensitive(call.request, "list");
	if (!document || !cJSON_IsArray(list) || cJSON_GetArraySize(list) > max_sign_entries)
		return code_reply(call.request, 0);
	if (const int signable = document->signability(); services::signing_refused(signable))
		return refused_reply(call.request, signable);
	int made = 0;
	std::vector<std::string> refused;
	services::KeyOutcome refusal;
	const cJSON *entry = nullptr;
	cJSON_ArrayForEach(entry, list) {
		if (!sign_entry(call, *document, entry, refused, refusal))
			continue;
		made++;
		call.connection.note_unsaved_signature(get_string(entry, "sn"));
	}
	return refused_reply(call.request, made, refusal);
}

// The file is signed and saved in place; a PDF that cannot carry a signature
// in an incremental save is rewritten whole first, one a seal in it locks is
// not touched. Every save writes beside the file and renames over it, so a
// failure leaves a whole file; a key that does not come leaves it untouched.
Json sign_quickly(CommandCall &call)
{
	const auto point = point_request(call);
	const auto path = wire::string_member(call.request, "file");
	const auto file = point && path ? paths_of(call).open(*path) : std::nullopt;
	if (!file)
		return code_reply(call.request, 0);
	const auto found = call.connection.keys.find(point->serial);
	if (!found.key)
		return code_reply(call.request, 0);
	coreface::CoreDocument document;
	if (document.open(file->library_path()) <= 0) {
		Json reply = code_reply(call.request, 0);
		add_open_failure(reply.get(), document);
		return reply;
	}
	const int signable = document.signability();
	if (services::signing_refused(signable))
		return refused_reply(call.request, signable);
	if (signable == 0 &&
		!save_document_at(document, paths_of(call), std::string(*path), coreface::SaveHow::whole).saved)
		return code_reply(call.request, 0);
	const int page = get_int(call.request, "page").value_or(1);
	services::KeyOutcome refusal;
	const bool done = sign_at_point(call, document, *point, found, page, page, refusal) &&
		save_document_at(document, paths_of(call), std::string(*path)).saved;
	return refused_reply(call.request, done ? 1 : 0, refusal);
}

Json sign_quickly_ex(CommandCall &call)
{
	coreface::CoreDocument *document = call.connection.document_for(call.request);
	const auto point = point_request(call);
	if (!document || !point)
		return code_reply(call.request, 0);
	if (const int signable = document->signability(); services::signing_refused(signable))
		return refused_reply(call.request, signable);
	const auto found = call.connection.keys.find(point->serial);
	const int page = get_int(call.request, "page").value_or(1);
	const int page_to = get_int(call.request, "pageTo").value_or(page);
	services::KeyOutcome refusal;
	const bool done = found.key && sign_at_point(call, *document, *point, found, page, page_to, refusal);
	if (done)
		call.connection.note_unsaved_signature(std::string(point->serial));
	return refused_reply(call.request, done ? 1 : 0, refusal);
}

} // namespace qel::docservice
