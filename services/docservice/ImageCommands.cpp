// ws_GetPageImage, ws_AddImage (stamps), ws_DeleteImage, ws_ListImage,
// ws_Text2Image: pictures of and on the connection's document.
#include "wire/AnsiText.h"
#include "wire/Base64.h"
#include "Commands.h"
#include "DocumentRecords.h"
#include "services/keys/ServiceKeys.h"
#include "RequestLimits.h"
#include "services/common/TransferFolder.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace qel::docservice {

using wire::get_int;
using wire::string_member;
using services::is_transfer_name;
using wire::to_ansi;
using wire::to_utf8;
using services::TransferFolder;

namespace {

using PngBytes = std::unique_ptr<unsigned char, decltype(&std::free)>;

// {"image", "imageLen", "code" 1} of PNG bytes the core made, or "code" 0.
Json png_reply(const wire::Request &request, unsigned char *png, int length)
{
	const PngBytes owned(png, &std::free);
	cJSON *image = owned && length > 0 ? wire::base64_string_item(owned.get(), static_cast<size_t>(length)) : nullptr;
	if (!image)
		return code_reply(request, 0);
	Json reply = code_reply(request, 1);
	cJSON_AddItemToObject(reply.get(), "image", image);
	cJSON_AddNumberToObject(reply.get(), "imageLen", length);
	return reply;
}

int image_count(core_session *document)
{
	return dllVelinMImageList(document, nullptr);
}

// A picture the core can decode, of no more than the pixel cap.
bool acceptable_picture(const std::vector<unsigned char> &picture)
{
	int width = 0, height = 0, resolution = 0;
	return !picture.empty() && picture.size() <= size_t(INT32_MAX) &&
		   dllVelinMGetSealImageInfo(picture.data(), static_cast<int>(picture.size()), &width, &height, &resolution) == 0 &&
		   within_picture_pixels(width, height);
}

struct Placement {
	int page;
	velinm_rect rect;
	std::string ansi_name;
};

// A seal signature of the key whose appearance is the picture. The picture
// goes to a temporary file of the service's own, never to a path the
// request names. refusal: why the key gave no seal.
bool sign_with_picture(CommandCall &call, core_session *document, std::string_view serial, std::string_view pin,
	const Placement &placement, const std::vector<unsigned char> &picture, services::KeyOutcome &refusal)
{
	services::KeyTable *keys = call.service.keys;
	auto block = keys && call.service.signer ? call.service.signer->params(serial, pin) : std::nullopt;
	const auto key = block ? call.connection.keys.find(serial).key : std::nullopt;
	if (!key)
		return false;
	// Without its seal read (a wrong PIN) the key has no subject to sign with.
	const auto seal = services::prepare_seal(*keys, services::SealImageFolder({}), *key, pin);
	if (!seal.outcome) {
		refusal = seal.outcome;
		return false;
	}
	const std::string file = "$tmp_" + call.connection.file_id() + ".png";
	const auto path = to_ansi((call.service.settings.transfer_dir / file).c_str());
	TransferFolder *folder = call.service.transfer;
	if (!path || !folder || !folder->write(file, picture.data(), picture.size(), call.connection.number()))
		return false;
	const int before = dllVelinMSignList(document, nullptr);
	const int signed_ = dllVelinMSignDo(document, SIGNER_METHOD_SM2SM3, &*block, seal.subject.c_str(), placement.page,
		placement.rect, placement.ansi_name.c_str(), path->c_str());
	OPENSSL_cleanse(block->pin, sizeof block->pin);
	folder->remove(file);
	// The core answers 0 also when it added nothing (a subject without "cn=").
	return signed_ == 0 && dllVelinMSignList(document, nullptr) > std::max(before, 0);
}

// A stamp annotation; true only when the document holds one more stamp
// afterwards.
bool stamp_picture(core_session *document, const Placement &placement, const std::vector<unsigned char> &picture)
{
	const int before = image_count(document);
	dllVelinMImageAddOn(document, placement.page, placement.rect, placement.ansi_name.c_str(), picture.data(),
		static_cast<int>(picture.size()));
	return before >= 0 && image_count(document) > before;
}

} // namespace

Json get_page_image(CommandCall &call)
{
	core_session *document = call.connection.document_for(call.request);
	const int page = get_int(call.request, "page").value_or(0);
	const int dpi = get_int(call.request, "dpi").value_or(0);
	if (!document || page <= 0 || dpi <= 0 || dpi > max_dpi)
		return code_reply(call.request, 0);
	// The path only names the format: the bytes come back in memory.
	const auto path = call.service.settings.transfer_dir / ("$tmp_" + call.connection.file_id() + ".png");
	unsigned char *png = nullptr;
	int length = 0;
	dllVelinMSavePageAs(document, page, path.c_str(), dpi, 0, &png, &length);
	return png_reply(call.request, png, length);
}

// With "sn" and "pin" a seal signature whose appearance is the picture,
// otherwise a stamp annotation. The name is a plain name, as transfer
// names are.
Json add_image(CommandCall &call)
{
	core_session *document = call.connection.document_for(call.request);
	const auto name = string_member(call.request, "name");
	const auto image = string_member(call.request, "image");
	const auto page = get_int(call.request, "page");
	const cJSON *rc = cJSON_GetObjectItemCaseSensitive(call.request, "rc");
	const auto rect = cJSON_GetArraySize(rc) == 4 ? request_rect(rc) : std::nullopt;
	const auto ansi_name = name ? to_ansi(std::string(*name).c_str()) : std::nullopt;
	if (!document || !image || !page || !rect || !ansi_name || !is_transfer_name(*ansi_name))
		return code_reply(call.request, 0);
	const auto picture = wire::base64_decode(*image);
	if (!picture || !acceptable_picture(*picture))
		return code_reply(call.request, 0);
	const Placement placement{*page, *rect, *ansi_name};
	const auto serial = string_member(call.request, "sn");
	const auto pin = string_member(call.request, "pin");
	const bool signs = serial && !serial->empty() && pin && !pin->empty();
	services::KeyOutcome refusal;
	const bool done = signs ? sign_with_picture(call, document, *serial, *pin, placement, *picture, refusal)
							: stamp_picture(document, placement, *picture);
	if (done && signs)
		call.connection.note_unsaved_signature(std::string(*serial));
	Json reply = code_reply(call.request, done ? 1 : 0);
	services::add_key_refusal(reply.get(), refusal);
	return reply;
}

Json delete_image(CommandCall &call)
{
	core_session *document = call.connection.document_for(call.request);
	const auto utf8_name = string_member(call.request, "name");
	const auto name = utf8_name ? to_ansi(std::string(*utf8_name).c_str()) : std::nullopt;
	const auto page = get_int(call.request, "page");
	if (!document || !name || name->empty() || !page)
		return code_reply(call.request, 0);
	return code_reply(call.request, dllVelinMImageDelete(document, *page, name->c_str()) == 0 ? 1 : 0);
}

Json list_image(CommandCall &call)
{
	core_session *document = call.connection.document_for(call.request);
	const auto records = document ? listed_records(document, dllVelinMImageList) : std::vector<image_info>{};
	if (records.empty())
		return code_reply(call.request, 0);
	Json reply = code_reply(call.request, static_cast<int>(records.size()));
	cJSON *list = cJSON_AddArrayToObject(reply.get(), "list");
	for (const image_info &record : records) {
		cJSON *item = cJSON_CreateObject();
		cJSON_AddStringToObject(item, "name", to_utf8(std::string_view(record.name, strnlen(record.name, sizeof record.name))).c_str());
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
	const auto text = utf8 && utf8->size() <= max_image_text ? to_ansi(std::string(*utf8).c_str()) : std::nullopt;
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
	unsigned char *png = nullptr;
	int length = 0;
	dllVelinMText2Image(call.connection.document(), text->c_str(), *size, *colour, *x, *line_height, *width, *height,
		dpi, &png, &length);
	return png_reply(call.request, png, length);
}

} // namespace qel::docservice
