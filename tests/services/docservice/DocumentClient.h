// A test client of the document commands: requests built as JSON trees and
// the replies' fields read back.
#pragma once

#include "wire/Json.h"
#include "tests/services/support/WsTestClient.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace qel::test {

// {"req": req} with string keys added.
wire::Json make_request(const char *req, std::initializer_list<std::pair<const char *, std::string>> strings = {});

class DocumentClient : public WsTestClient
{
public:
	using WsTestClient::WsTestClient;
	using WsTestClient::request;

	wire::Json request(const wire::Json &request);
	// The reply's "code", -1 when it has none.
	int code_of(const wire::Json &request);

	// ws_OpenFile of a path, ws_UploadPDF of Base64 bytes: the "fileId" (""
	// when none).
	std::string open(const std::string &path);
	std::string open_upload(const std::string &base64);
	// {"req": req, "fileId": the open document's} with string keys added.
	wire::Json with_file(const char *req,
		std::initializer_list<std::pair<const char *, std::string>> strings = {}) const;

	std::string file_id;
};

int code_of(const wire::Json &reply);
std::string base64_of(const std::string &bytes);
std::string string_of(const wire::Json &reply, const char *key);

} // namespace qel::test
