// HeapBytes: a copy of some bytes in a heap block of exactly their size, so
// that AddressSanitizer reports any read past the end.
#ifndef QEL_TESTS_SEAL_HEAP_BYTES_H
#define QEL_TESTS_SEAL_HEAP_BYTES_H

#include <cstring>
#include <memory>
#include <vector>

class HeapBytes {
public:
    HeapBytes(const unsigned char *data, size_t size) : bytes_(new unsigned char[size]), size_(size)
    {
        if (size)
            std::memcpy(bytes_.get(), data, size);
    }
    explicit HeapBytes(const std::vector<unsigned char> &v) : HeapBytes(v.data(), v.size()) {}

    const unsigned char *data() const { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    size_t size_;
};

#endif
