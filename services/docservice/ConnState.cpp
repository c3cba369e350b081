#include "ConnState.h"

#include "wire/Hex.h"
#include "wire/LongStrings.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace qel::docservice {

namespace {

// Connections are numbered from 1 in the order they come.
services::TransferFolder::Owner next_number()
{
	static std::atomic<services::TransferFolder::Owner> last{services::TransferFolder::none_owner};
	return ++last;
}

} // namespace

ConnState::ConnState(std::string page, services::TransferFolder *transfer)
	: page_(std::move(page)), transfer_(transfer), number_(next_number())
{
}

ConnState::~ConnState()
{
	release_document();
	if (transfer_)
		transfer_->owner_gone(number_);
}

std::string ConnState::new_file_id()
{
	return wire::random_hex(16);
}

const std::string &ConnState::attach_document(coreface::CoreDocument document, std::string path, std::string file_id)
{
	release_document();
	document_.emplace(std::move(document));
	path_ = std::move(path);
	file_id_ = std::move(file_id);
	hold_path();
	return file_id_;
}

void ConnState::release_document()
{
	document_.reset();
	remove_temporary_file();
	if (transfer_)
		transfer_->let_go(number_);
	path_.clear();
	file_id_.clear();
	unsaved_signers_.clear();
}

void ConnState::note_unsaved_signature(std::string serial)
{
	if (std::find(unsaved_signers_.begin(), unsaved_signers_.end(), serial) == unsaved_signers_.end())
		unsaved_signers_.push_back(std::move(serial));
}

void ConnState::set_path(const std::string &path)
{
	if (path != path_)
		remove_temporary_file();
	path_ = path;
	hold_path();
}

void ConnState::hold_path()
{
	const auto name = transfer_ && !path_.empty() ? transfer_->name_of(path_) : std::nullopt;
	if (name)
		transfer_->hold(number_, *name);
	else if (transfer_)
		transfer_->let_go(number_);
}

void ConnState::set_temporary_path(const std::string &path)
{
	set_path(path);
	temporary_ = true;
}

void ConnState::remove_temporary_file()
{
	if (temporary_ && !path_.empty()) {
		if (const auto name = transfer_ ? transfer_->name_of(path_) : std::nullopt)
			transfer_->remove(number_, *name);
		else
			unlink(path_.c_str());
	}
	temporary_ = false;
}

coreface::CoreDocument *ConnState::document_for(const wire::Request &request)
{
	const auto id = wire::string_member(request, "fileId");
	if (!document_ || !id || file_id_.empty() || *id != file_id_)
		return nullptr;
	return &*document_;
}

} // namespace qel::docservice
