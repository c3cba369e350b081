/*
 * Wraps one library handle around a PDF file opened through the allowed roots. The handle lives
 * from construction to destruction, and reads and saves go through it. The constructor leaves the
 * handle null when the path is null, falls outside the roots, or cannot be converted to ANSI.
 * opened() and signature() then answer false and empty, and the destructor does nothing.
 */
#include "ViewerDocument.h"

#include "wire/AnsiText.h"

namespace qel::sealcommands {

namespace {

// The largest signature read.
constexpr int max_signature = 2 << 20;

} // namespace

ViewerDocument::ViewerDocument(const char *application, const services::AllowedRoots &roots, const char *path)
	: roots_(roots), path_(path ? path : "")
{
	const auto file = path ? roots.open(path) : std::nullopt;
	const auto library_path = file ? wire::to_ansi(file->library_path().c_str()) : std::nullopt;
	if (!library_path)
		return;
	// A handle is made only once the path has resolved, so an unresolved path never creates a
	// library session.
	session_ = VelinDllInit(application);
	if (session_)
		VelinDllOpen(session_, nullptr, library_path->c_str());
}

ViewerDocument::~ViewerDocument()
{
	if (!session_)
		return;
	VelinDllClose(session_);
	// Close comes before Exit; Exit takes the handle's address.
	VelinDllExit(&session_);
}

bool ViewerDocument::opened() const
{
	return session_ && VelinDllPageCount(session_) > 0;
}

std::vector<unsigned char> ViewerDocument::signature(const std::string &name) const
{
	int length = 0;
	verify_result texts{};
	// The first call passes a null buffer only to learn the length. A length of 0 or less, or one
	// above max_signature (2 << 20 = 2,097,152 bytes), gives empty bytes before anything is
	// allocated.
	if (!opened() || VelinDllGetSignatureData(session_, name.c_str(), nullptr, &length, &texts) != 0 || length <= 0 ||
		length > max_signature)
		return {};
	std::vector<unsigned char> bytes(static_cast<size_t>(length));
	if (VelinDllGetSignatureData(session_, name.c_str(), bytes.data(), &length, &texts) != 0)
		return {};
	return bytes;
}

bool ViewerDocument::save() const
{
	// The stored peer path is resolved again through roots_ at save time, so the save target is
	// checked just as the open was.
	const auto entry = roots_.entry(path_);
	const auto library_path = entry ? wire::to_ansi(entry->library_path().c_str()) : std::nullopt;
	return session_ && library_path && VelinDllSave(session_, library_path->c_str()) == 0;
}

} // namespace qel::sealcommands
