/*
 * Keeps a zero-terminated private copy of a secret text and wipes every byte when destroyed.
 */
#include "SecretText.h"

#include <openssl/crypto.h>

#include <cstring>

namespace seal {

SecretText::SecretText(const char* text) : bytes_(text ? std::strlen(text) + 1 : 1, '\0')
{
    if (text)
        std::memcpy(bytes_.data(), text, bytes_.size());
}

SecretText::~SecretText()
{
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

} // namespace seal
