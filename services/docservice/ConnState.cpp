#include "ConnState.h"

#include "wire/Hex.h"
#include "wire/Json.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qel::docservice {

ConnState::~ConnState()
{
	release_document();
}

std::string ConnState::new_file_id()
{
	return wire::random_hex(16);
}

const std::string &ConnState::attach_document(core_session *handle, std::string path, std::string file_id)
{
	release_document();
	document_ = handle;
	path_ = std::move(path);
	file_id_ = std::move(file_id);
	return file_id_;
}

void ConnState::release_document()
{
	if (document_) {
		dllVelinMClose(document_);
		dllVelinMExit(&document_);
	}
	document_ = nullptr;
	remove_temporary_file();
	path_.clear();
	file_id_.clear();
	unsaved_signers_.clear();
}

void ConnState::note_unsaved_signature(std::string serial)
{
	if (std::find(unsaved_signers_.begin(), unsaved_signers_.end(), serial) == unsaved_signers_.end())
		unsaved_signers_.push_back(std::move(serial));
}

void ConnState::set_path(std::string path)
{
	if (path != path_)
		remove_temporary_file();
	path_ = std::move(path);
}

void ConnState::set_temporary_path(std::string path)
{
	set_path(std::move(path));
	temporary_ = true;
}

void ConnState::remove_temporary_file()
{
	if (temporary_ && !path_.empty())
		unlink(path_.c_str());
	temporary_ = false;
}

core_session *ConnState::document_for(const cJSON *request) const
{
	const char *id = wire::get_string(request, "fileId");
	if (!document_ || !id || file_id_.empty() || std::strcmp(id, file_id_.c_str()) != 0)
		return nullptr;
	return document_;
}

} // namespace qel::docservice
