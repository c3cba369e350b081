#include "Secret.h"

#include <openssl/crypto.h>

namespace qel::wire {

namespace {

void wipe_string(std::string &text)
{
	text.resize(text.capacity());
	OPENSSL_cleanse(text.data(), text.size());
	text.clear();
}

} // namespace

Secret::Secret(std::string &&text) : text_(std::move(text))
{
	wipe_string(text);
}

Secret &Secret::operator=(const Secret &other)
{
	if (this != &other)
		assign(other.text_);
	return *this;
}

void Secret::assign(std::string_view text)
{
	wipe();
	if (text.size() > text_.capacity())
		resize(text.size());
	text_.assign(text);
}

void Secret::resize(size_t size)
{
	if (size <= text_.capacity()) {
		if (size < text_.size())
			OPENSSL_cleanse(text_.data() + size, text_.size() - size);
		text_.resize(size);
		return;
	}
	// A larger buffer of its own, so the old one can be wiped before it goes.
	std::string larger;
	larger.reserve(size);
	larger.assign(text_);
	larger.resize(size);
	wipe();
	text_.swap(larger);
}

void Secret::wipe()
{
	// The whole capacity, not only the current length: shorter texts that
	// replaced longer ones leave bytes behind.
	wipe_string(text_);
}

} // namespace qel::wire
