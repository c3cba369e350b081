// PDF files named by path: signed with a key's seal centred at a point and
// saved, and every signature verified.
#include "wire/AnsiText.h"
#include "wire/Utf8Text.h"
#include "CommandSupport.h"
#include "SealCommands.h"
#include "ViewerDocument.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qel::sealcommands {

namespace {

// The seal picture's own resolution when the placement icon sizes the box.
constexpr int seal_image_resolution = 600;

bool has_field(viewer_session *session, const std::string &name)
{
	sign_info info{};
	return VelinDllSignGet(session, name.c_str(), &info) == 1;
}

} // namespace

Json sign(SealCall &call)
{
	const auto serial = wire::string_member(call.request, "sn");
	const auto pin = wire::string_member(call.request, "pin");
	const auto file = wire::string_member(call.request, "file");
	const auto field = ansi_value(call.request, "sname");
	const auto page = wire::get_int(call.request, "page");
	const auto x = wire::get_int(call.request, "x");
	const auto y = wire::get_int(call.request, "y");
	if (!serial || !pin || !page || !x || !y)
		return nullptr;
	if (!file || !field)
		return code_reply(call.request, 0);
	const auto found = call.connection.keys.find(*serial);
	auto params = call.service.signer.params(pin_asker(call), *serial, *pin);
	if (!found.key || !params)
		return code_reply(call.request, 0);
	const services::PreparedSeal seal =
		services::prepare_seal(call.service.key_work, call.service.seal_images, *found.key, pin_asker(call), *pin);
	if (!seal.outcome) {
		Json reply = code_reply(call.request, 0);
		services::add_key_refusal(reply.get(), seal.outcome);
		return reply;
	}

	ViewerDocument document("CGISign", call.service.roots, std::string(*file).c_str());
	if (!document.opened() || has_field(document.handle(), *field))
		return code_reply(call.request, 0);
	viewer_session *session = document.handle();
	if (const int signable = VelinDllCanDoSign(session); services::signing_refused(signable)) {
		Json reply = code_reply(call.request, 0);
		services::add_refusal_message(reply.get(), signable);
		return reply;
	}
	// The viewer library takes the seal image's path in ANSI.
	const std::string image = wire::to_ansi(seal.image_path.c_str()).value_or(std::string());
	// The icon gives the handle the seal's size for the box.
	std::free(VelinDllCreateIconByDPI(session, image.c_str(), seal_image_resolution, VelinDllGetCurrentDPI(session), 0,
		1));
	const velinm_rect box = VelinDllGenSignBox(session, *x, *y);
	VelinDllSignDo(session, SIGNER_METHOD_SM2SM3, &*params, "", *page - 1, box.x0, box.y0, box.x1, box.y1,
		field->c_str(), image.c_str());
	// The signing call answers 0 whatever happened: the field tells, and the
	// save (which writes beside the file and renames it over) makes the PDF
	// signature.
	const bool signed_ = has_field(session, *field) && document.save() && has_field(session, *field);
	OPENSSL_cleanse(params->pin, sizeof params->pin);
	return code_reply(call.request, signed_ ? 1 : 0);
}

Json verify(SealCall &call)
{
	const auto serial = wire::string_member(call.request, "sn");
	const auto file = wire::string_member(call.request, "file");
	if (!serial || !file)
		return nullptr;
	Json reply = cmd_reply(call.request);
	cJSON *data = cJSON_AddArrayToObject(reply.get(), "data");
	int count = 0;
	if (call.connection.keys.find(*serial).key) {
		ViewerDocument document("CGIVerify", call.service.roots, std::string(*file).c_str());
		count = std::max(VelinDllSignList(document.handle(), nullptr), 0);
		std::vector<sign_info> records(static_cast<size_t>(count));
		if (count > 0)
			count = std::max(VelinDllSignList(document.handle(), records.data()), 0);
		for (int i = 0; i < count; i++) {
			sign_info &record = records[static_cast<size_t>(i)];
			const std::string name(wire::field_text(record.name));
			services::SignatureVerdict verdict;
			signer_params params = services::verifying_signer_params(*serial, verdict);
			const bool checked =
				VelinDllSignVerify(document.handle(), SIGNER_METHOD_SM2SM3, &params, name.c_str(), &record.verify) == 0;
			cJSON_AddItemToArray(data,
				services::verify_entry(wire::to_utf8(name), checked, record.verify, verdict,
					services::read_signature_facts(document.signature(name))));
		}
	}
	cJSON_AddNumberToObject(reply.get(), "code", count);
	return reply;
}

} // namespace qel::sealcommands
