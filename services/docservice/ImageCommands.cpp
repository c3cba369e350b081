// ws_GetPageImage, ws_AddImage (stamps), ws_DeleteImage, ws_ListImage,
// ws_Text2Image: pictures of and on the connection's document.
#include "wire/Base64.h"
#include "Commands.h"
#include "DocumentRecords.h"
#include "services/keys/ServiceKeys.h"
#include "RequestLimits.h"
#include "services/common/TransferFolder.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <span>
#include <vector>

namespace qel::docservice {

using wire::get_int;
using wire::string_member;
using services::is_transfer_name;
using services::TransferFolder;

namespace {

// {"image", "imageLen", "code" 1} of PNG bytes the core made, or "code" 0.
Json png_reply(const wire::Request &request, std::span<const unsigned char> png)
{
	cJSON *image = png.empty() ? nullptr : wire::base64_string_item(png.data(), png.size());
	if (!image)
		return code_reply(request, 0);
	Json reply = code_reply(request, 1);
	cJSON_AddItemToObject(reply.get(), "image", image);
	cJSON_AddNumberToObject(reply.get(), "imageLen", static_cast<double>(png.size()));
	return reply;
}

// A picture the core can decode, of no more than the pixel cap.
bool acceptable_picture(const std::vector<unsigned char> &picture)
{
	const auto info = coreface::picture_info(picture);
	return info && within_picture_pixels(info->width, info->height);
}

struct Placement {
	int page;
	velinm_rect rect;
	std::string name;
};

// A seal signature of the key whose appearance is the picture. The picture
// goes to a temporary file of the service's own, never to a path the
// request names. refusal: why the key gave no seal.
bool sign_with_picture(CommandCall &call, coreface::CoreDocument &document, std::string_view serial,
	std::string_view pin, const Placement &placement, const std::vector<unsigned char> &picture,
	services::KeyOutcome &refusal)
{
	services::KeyWork *work = call.service.key_work;
	auto block = work && call.service.signer ? call.service.signer->params(pin_asker(call), serial, pin) : std::nullopt;
	const auto key = block ? call.connection.keys.find(serial).key : std::nullopt;
	if (!key)
		return false;
	// Without its seal read (a wrong PIN) the key has no subject to sign with.
	const auto seal = services::prepare_seal(*work, services::SealImageFolder({}), *key, pin_asker(call), pin);
	if (!seal.outcome) {
		refusal = seal.outcome;
		return false;
	}
	const std::string file = "$tmp_" + call.connection.file_id() + ".png";
	TransferFolder *folder = call.service.transfer;
	const auto owner = call.connection.number();
	if (!folder || !folder->write(owner, file, picture.data(), picture.size()))
		return false;
	const int before = document.signature_count();
	const int signed_ = document.sign(*block, folder->path_of(owner, file), placement.page, placement.page,
		placement.rect, placement.name);
	OPENSSL_cleanse(block->pin, sizeof block->pin);
	folder->remove(owner, file);
	// The core answers 0 also when it added nothing (a subject without "cn=").
	return signed_ == 0 && document.signature_count() > std::max(before, 0);
}

// A stamp annotation; true only when the document holds one more stamp
// afterwards.
bool stamp_picture(coreface::CoreDocument &document, const Placement &placement,
	const std::vector<unsigned char> &picture)
{
	const int before = document.image_count();
	document.add_image(placement.page, placement.rect, placement.name, picture);
	return before >= 0 && document.image_count() > before;
}

} // namespace

Json get_page_image(CommandCall &call)
{
	coreface::CoreDocument *document = call.connection.document_for(call.request);
	const int page = get_int(call.request, "page").value_or(0);
	const int dpi = get_int(call.request, "dpi").value_or(0);
	if (!document || page <= 0 || dpi <= 0 || dpi > max_dpi)
		return code_reply(call.request, 0);
	return png_reply(call.request, document->page_png(page, dpi));
}

// With "sn" and "pin" a seal signature whose appearance is the picture,
// otherwise a stamp annotation. The name is a plain name, as transfer
// names are.
Json add_image(CommandCall &call)
{
	coreface::CoreDocument *document = call.connection.document_for(call.request);
	const auto name = string_member(call.request, "name");
	const auto image = string_member(call.request, "image");
	const auto page = get_int(call.request, "page");
	const cJSON *rc = cJSON_GetObjectItemCaseSensitive(call.request, "rc");
	const auto rect = cJSON_GetArraySize(rc) == 4 ? request_rect(rc) : std::nullopt;
	if (!document || !name || !image || !page || !rect || !is_transfer_name(*name))
		return code_reply(call.request, 0);
	const auto picture = wire::base64_decode(*image);
	if (!picture || !acceptable_picture(*picture))
		return code_reply(call.request, 0);
	const Placement placement{*page, *rect, std::string(*name)};
	const auto serial = string_member(call.request, "sn");
	const auto pin = string_member(call.request, "pin");
	const bool signs = serial && !serial->empty() && pin && !pin->empty();
	services::KeyOutcome refusal;
	const bool done = signs ? sign_with_picture(call, *document, *serial, *pin, placement, *picture, refusal)
							: stamp_picture(*document, placement, *picture);
	if (done && signs)
		call.connection.note_unsaved_signature(std::string(*serial));
	Json reply = code_reply(call.request, done ? 1 : 0);
	services::add_key_refusal(reply.get(), refusal);
	return reply;
}

Json delete_image(CommandCall &call)
{
	coreface::CoreDocument *document = call.connection.document_for(call.request);
	const auto name = string_member(call.request, "name");
	const auto page = get_int(call.request, "page");
	if (!document || !name || name->empty() || !page)
		return code_reply(call.request, 0);
	return code_reply(call.request, document->delete_image(*page, *name) == 0 ? 1 : 0);
}

Json list_image(CommandCall &call)
{
	const coreface::CoreDocument *document = call.connection.document_for(call.request);
	const auto records = document ? document->images() : std::vector<coreface::Named<image_info>>{};
	if (records.empty())
		return code_reply(call.request, 0);
	Json reply = code_reply(call.request, static_cast<int>(records.size()));
	cJSON *list = cJSON_AddArrayToObject(reply.get(), "list");
	for (const auto &[name, record] : records) {
		cJSON *item = cJSON_CreateObject();
		cJSON_AddStringToObject(item, "name", name.c_str());
		cJSON_AddNumberToObject(item, "page", record.page + 1);
		cJSON_AddItemToObject(item, "rc", rect_json(record.pixel_rect));
		cJSON_AddItemToArray(list, item);
	}
	return reply;
}

// Drawn at 96 dpi on a page of imageW x imageH points.
Json text_to_image(CommandCall &call)
{
	constexpr int dpi = 96;
	const auto utf8 = string_member(call.request, "text");
	const bool text = utf8 && utf8->size() <= max_image_text;
	const auto colour = get_int(call.request, "clr");
	const auto size = get_int(call.request, "size");
	const auto x = get_int(call.request, "xOffset");
	const auto line_height = get_int(call.request, "lineH");
	const auto width = get_int(call.request, "imageW");
	const auto height = get_int(call.request, "imageH");
	if (!text || !colour || !size || !x || !line_height || !width || !height)
		return code_reply(call.request, 0);
	const auto measure = [](int value) { return value > -max_text_measure && value < max_text_measure; };
	if (*size <= 0 || !measure(*size) || !measure(*x) || !measure(*line_height) || *width <= 0 || *height <= 0 ||
		!within_picture_pixels(int64_t(*width) * dpi / 72 + 1, int64_t(*height) * dpi / 72 + 1))
		return code_reply(call.request, 0);
	const auto png = coreface::text_image(*utf8, *size, *colour, *x, *line_height, *width, *height, dpi);
	return png_reply(call.request, png ? std::span<const unsigned char>(*png) : std::span<const unsigned char>());
}

} // namespace qel::docservice
