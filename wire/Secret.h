// A text that holds a secret (PIN, password, client secret, a URL that
// carries one): wiped when it changes or goes, including bytes a shorter
// text left behind.
#ifndef QEL_WIRE_SECRET_H
#define QEL_WIRE_SECRET_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::wire {

class Secret
{
public:
	Secret() = default;
	explicit Secret(std::string_view text) : text_(text) {}
	// A null text gives an empty one.
	explicit Secret(const char *text) : Secret(std::string_view(text ? text : "")) {}
	// Takes the text's buffer; what the moved-from string keeps is wiped.
	explicit Secret(std::string &&text);
	Secret(const Secret &other) : text_(other.text_) {}
	Secret &operator=(const Secret &other);
	~Secret() { wipe(); }

	const std::string &text() const { return text_; }
	const char *c_str() const { return text_.c_str(); }
	// The zero-terminated text in the mutable form some interfaces take.
	char *data() { return text_.data(); }
	size_t size() const { return text_.size(); }
	bool empty() const { return text_.empty(); }

	void assign(std::string_view text);
	// Zero bytes added at the end, or the end cut off and wiped.
	void resize(size_t size);
	void wipe();

private:
	std::string text_;
};

} // namespace qel::wire

#endif
