// A private, zero-terminated copy of a secret text (a PIN) in the mutable form
// that the device functions take; wiped when it goes.
#ifndef QEL_SEAL_SECRET_TEXT_H
#define QEL_SEAL_SECRET_TEXT_H

#include <vector>

namespace seal {

class SecretText {
public:
    // A null text gives an empty one.
    explicit SecretText(const char* text);
    ~SecretText();
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    char* data() { return bytes_.data(); }
    const char* c_str() const { return bytes_.data(); }
    bool empty() const { return bytes_.front() == '\0'; }

private:
    std::vector<char> bytes_;
};

} // namespace seal

#endif
