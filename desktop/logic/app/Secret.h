// A text that holds a secret (password, PIN): wiped when it changes or goes.
#ifndef QEL_DESKTOP_SECRET_H
#define QEL_DESKTOP_SECRET_H

#include <string>
#include <string_view>

namespace desktop {

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view text) : text_(text) {}
    Secret(const Secret &other) : text_(other.text_) {}
    Secret &operator=(const Secret &other);
    ~Secret() { Wipe(); }

    const std::string &Text() const { return text_; }
    bool Empty() const { return text_.empty(); }
    void Assign(std::string_view text);
    void Wipe();

private:
    std::string text_;
};

} // namespace desktop

#endif
