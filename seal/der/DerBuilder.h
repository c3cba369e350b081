// DerBuilder: appends DER elements to a growing buffer. A constructed element
// is opened, filled and closed; its length is written when it is closed, so
// no caller sizes an element before writing it.
//
// Every call answers true or false; after a failure the builder refuses
// everything until Clear, so a caller may check once at the end.
#ifndef QEL_SEAL_DER_BUILDER_H
#define QEL_SEAL_DER_BUILDER_H

#include <cstddef>
#include <span>
#include <vector>

namespace qel::seal {

// Longest content that a length of at most three bytes can carry.
inline constexpr size_t DER_MAX_CONTENT_LENGTH = 0xFFFFFF;

class DerBuilder {
public:
    // The length bytes for length, written to dest unless it is null: their
    // count (1 to 4), or 0 when length is above DER_MAX_CONTENT_LENGTH.
    static size_t EncodeLength(unsigned char *dest, size_t length);

    // Tag, length and a copy of the content.
    bool Add(unsigned char tag, std::span<const unsigned char> content);
    // Bytes that are already DER, or the raw start of an element's content.
    bool AddBytes(std::span<const unsigned char> bytes);

    // Opens an element whose content is everything added until the matching
    // Close, which writes its length.
    bool Open(unsigned char tag);
    bool Close();

    // Forgets what was built and any failure; the buffer keeps its capacity.
    void Clear();
    // Makes room for capacity bytes in all, so that a build that stays
    // within them allocates nothing more.
    void Reserve(size_t capacity) { bytes_.reserve(capacity); }

    bool Failed() const { return failed_; }
    // What was built; open elements still carry a provisional length byte.
    // Valid until the next call that adds or closes.
    std::span<const unsigned char> Data() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }

private:
    bool Fail();

    std::vector<unsigned char> bytes_;
    std::vector<size_t> open_; // where each open element's content starts
    bool failed_ = false;
};

} // namespace qel::seal

#endif
