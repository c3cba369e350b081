// A request parsed with its long string values left where they lie in the
// frame, so that a large upload's text is not copied into the tree: the
// values of the top-level members that are plain strings (printable ASCII
// without escapes) of at least min_length characters are parsed as "" and
// kept as views of the frame, which must outlive them. A frame is refused
// exactly when parse_frame refuses it.
#ifndef QEL_WIRE_LONG_STRINGS_H
#define QEL_WIRE_LONG_STRINGS_H

#include "Json.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qel::wire {

struct LongString {
	cJSON *item; // a member of the request's top-level object, holding ""
	std::string_view text;
};

struct SplitRequest {
	Json request; // null when the frame is refused
	std::vector<LongString> long_strings;
};

SplitRequest parse_frame_keeping_long_strings(std::string_view frame, size_t min_length);

// A request as its command reads it: the tree, and the long strings of its
// frame that stayed there. It passes for its tree; its top-level strings are
// read with string_member alone, since the tree holds "" for a long one.
struct Request {
	Request(const cJSON *tree, std::span<const LongString> long_strings = {}) : tree(tree), long_strings(long_strings)
	{
	}
	operator const cJSON *() const { return tree; }

	const cJSON *tree;
	std::span<const LongString> long_strings;
};

// The text of the request's string member key: the frame's for a long one,
// else the tree's. None when it is absent or not a string.
std::optional<std::string_view> string_member(const Request &request, const char *key);

// They would read "" for a long string: string_member reads a request.
const char *get_string(const Request &request, const char *key) = delete;
std::string get_text(const Request &request, const char *key) = delete;

// Copies the long strings into their items, for a request that outlives its
// frame; false when memory runs out (the items then keep "").
bool copy_long_strings(std::vector<LongString> &long_strings);

} // namespace qel::wire

#endif
