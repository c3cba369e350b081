// DerWriter: writes DER elements in two passes. A writer made without a buffer
// writes nothing and only advances its position by what it would write; one
// made over a buffer writes at its position and never past its capacity. The
// same calls therefore give the same final position on both passes, so a
// builder sizes its output once with the first and fills it with the second.
#ifndef QEL_SEAL_DER_WRITER_H
#define QEL_SEAL_DER_WRITER_H

#include <cstddef>

namespace seal {

// Longest content that a length of at most three bytes can carry.
inline constexpr size_t DER_MAX_CONTENT_LENGTH = 0xFFFFFF;

class DerWriter {
public:
    DerWriter() = default;
    DerWriter(unsigned char* buffer, size_t capacity, size_t position = 0)
        : buffer_(buffer), capacity_(capacity), position_(position) {}

    // The length bytes for length, written to dest unless it is null: their
    // count (1 to 4), or 0 when length is above DER_MAX_CONTENT_LENGTH.
    static int EncodeLength(unsigned char* dest, size_t length);

    // Tag, length and a copy of the content. The content is read only when
    // writing, so the size pass may pass null.
    bool WriteTlv(unsigned char tag, const unsigned char* content, size_t length);

    // Bytes that are already DER (a whole element), copied as they are.
    bool WriteBytes(const unsigned char* bytes, size_t length);

    // Tag and length only; the position still advances over the content,
    // which is, or will be, put right after the header.
    bool WriteHeader(unsigned char tag, size_t contentLength);

    size_t Position() const { return position_; }

private:
    // Writes tag and length; on success fills header with their count.
    bool PutHeader(unsigned char tag, size_t contentLength, size_t& header);

    unsigned char* buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t position_ = 0;
};

} // namespace seal

#endif
