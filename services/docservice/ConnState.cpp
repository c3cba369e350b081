#include "ConnState.h"

#include "Json.h"

#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace qel::docservice {

namespace {

// 128 random bits as hexadecimal text: a peer cannot guess another
// connection's identifier, and one never repeats an earlier handle's.
std::string random_file_id()
{
	unsigned char bytes[16];
	if (RAND_bytes(bytes, sizeof bytes) != 1)
		throw std::runtime_error("no random bytes for a file identifier");
	static constexpr char digits[] = "0123456789abcdef";
	std::string text;
	for (unsigned char byte : bytes) {
		text += digits[byte >> 4];
		text += digits[byte & 15];
	}
	return text;
}

} // namespace

ConnState::~ConnState()
{
	release_document();
}

const std::string &ConnState::attach_document(core_session *handle, std::string path)
{
	release_document();
	document_ = handle;
	path_ = std::move(path);
	file_id_ = random_file_id();
	return file_id_;
}

void ConnState::release_document()
{
	if (document_) {
		dllVelinMClose(document_);
		dllVelinMExit(&document_);
	}
	document_ = nullptr;
	path_.clear();
	file_id_.clear();
}

core_session *ConnState::document_for(const cJSON *request) const
{
	const char *id = service::get_string(request, "fileId");
	if (!document_ || !id || file_id_.empty() || std::strcmp(id, file_id_.c_str()) != 0)
		return nullptr;
	return document_;
}

} // namespace qel::docservice
