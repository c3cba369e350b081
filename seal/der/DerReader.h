// DerReader: reads one TLV at a time inside a bounded buffer. It never looks
// at a byte beyond the available length it is given, and keeps a diagnostic
// text for its last failure.
#ifndef QEL_SEAL_DER_READER_H
#define QEL_SEAL_DER_READER_H

#include <cstddef>
#include <string>

namespace seal {

// One-byte tags; a tag of 0x30 or more counts as constructed (context tags
// 0x80 and up included), anything below as primitive.
inline constexpr unsigned char DER_FIRST_CONSTRUCTED_TAG = 0x30;

struct DerHeader {
    unsigned char tag = 0;
    size_t contentLength = 0;
    size_t totalLength = 0; // header and content
};

class DerReader {
public:
    enum class HeaderStatus {
        Ok,
        Empty,     // nothing available
        Malformed, // no input, indefinite length, or more than 4 length bytes
        Truncated, // the header or its content passes the available length
    };

    // Reads the header at p; on Ok the whole element lies within available.
    static HeaderStatus ReadHeader(const unsigned char* p, size_t available, DerHeader& out);

    // 0 with the element's total and content length, or -1 with a text.
    // Both outputs are 0 on failure. The content starts at p + total - content.
    int ReadConstructed(const unsigned char* p, size_t available, size_t& total, size_t& content);
    int ReadPrimitive(const unsigned char* p, size_t available, size_t& total, size_t& content);

    const std::string& Text() const { return text_; }

private:
    int Read(const unsigned char* p, size_t available, bool constructed, size_t& total, size_t& content);

    std::string text_;
};

} // namespace seal

#endif
