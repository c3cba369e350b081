#include "Secret.h"

#include <openssl/crypto.h>

namespace desktop {

Secret &Secret::operator=(const Secret &other)
{
    if (this != &other)
        Assign(other.text_);
    return *this;
}

void Secret::Assign(std::string_view text)
{
    Wipe();
    text_.assign(text);
}

void Secret::Wipe()
{
    // The whole capacity, not only the current length: shorter texts that
    // replaced longer ones leave bytes behind.
    text_.resize(text_.capacity());
    OPENSSL_cleanse(text_.data(), text_.size());
    text_.clear();
}

} // namespace desktop
