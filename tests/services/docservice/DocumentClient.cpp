/*
 * Builds command requests as cJSON trees, sends them as compact JSON text through the base test
 * client, and reads reply fields back with fixed fallbacks when a field is missing. open and
 * open_upload store the reply's "fileId" in file_id. with_file then adds that id to the requests
 * it builds, so a document must be opened before with_file can name it.
 */
#include "DocumentClient.h"

#include "wire/Base64.h"

namespace qel::test {

wire::Json make_request(const char *req, std::initializer_list<std::pair<const char *, std::string>> strings)
{
	wire::Json request(cJSON_CreateObject());
	cJSON_AddStringToObject(request.get(), "req", req);
	for (const auto &[key, value] : strings)
		cJSON_AddStringToObject(request.get(), key, value.c_str());
	return request;
}

int code_of(const wire::Json &reply)
{
	// A reply without "code" gives -1, so it fails checks that expect 0 or 1 instead of passing as
	// a refusal.
	return wire::get_int(reply.get(), "code").value_or(-1);
}

std::string base64_of(const std::string &bytes)
{
	return wire::base64_encode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

std::string string_of(const wire::Json &reply, const char *key)
{
	const char *text = wire::get_string(reply.get(), key);
	// An absent key gives "" rather than a null pointer, so callers can compare the result or test
	// empty() directly.
	return text ? text : "";
}

wire::Json DocumentClient::request(const wire::Json &request)
{
	// The tree is printed unformatted (false) and sent as one string through the base client's
	// request, which the class's using-declaration keeps visible beside this overload.
	return WsTestClient::request(wire::print_json(request.get(), false));
}

int DocumentClient::code_of(const wire::Json &request)
{
	// Qualified with test:: because the member's own name would otherwise hide the free function
	// that takes a reply.
	return test::code_of(this->request(request));
}

std::string DocumentClient::open(const std::string &path)
{
	// file_id is overwritten even when the open fails, so after a failed open it is "" and
	// with_file sends an empty "fileId".
	file_id = string_of(request(make_request("ws_OpenFile", {{"file", path}})), "fileId");
	return file_id;
}

std::string DocumentClient::open_upload(const std::string &base64)
{
	file_id = string_of(request(make_request("ws_UploadPDF", {{"fileData", base64}})), "fileId");
	return file_id;
}

wire::Json DocumentClient::with_file(const char *req,
	std::initializer_list<std::pair<const char *, std::string>> strings) const
{
	wire::Json request = make_request(req, strings);
	// Added after the caller's keys, using file_id as it stands at the time of this call.
	cJSON_AddStringToObject(request.get(), "fileId", file_id.c_str());
	return request;
}

} // namespace qel::test
