// Result codes that the seal library itself sets. Codes of the device
// library (SKF 0x0A0000xx, vendor 0xE05000xx) are otherwise passed on as the
// device reports them, and Nimbre's codes as Nimbre returns them.
#ifndef QEL_SEAL_ERROR_CODES_H
#define QEL_SEAL_ERROR_CODES_H

#include <cstdint>

namespace qel::seal {

// SKF codes that the key commands also set.
inline constexpr uint32_t SKF_UNKNOWN_ERROR = 0x0A000002;     // an exported function failed inside C++
inline constexpr uint32_t SKF_MEMORY_ERROR = 0x0A00000E;      // an exported function ran out of memory
inline constexpr uint32_t SKF_INVALID_PARAMETER = 0x0A000006; // interactive signing without display text
inline constexpr uint32_t SKF_READ_FILE_ERROR = 0x0A000007;   // a byte range of a file cannot be read
inline constexpr uint32_t SKF_DEVICE_REMOVED = 0x0A000023;    // no device listed, or an empty device name
inline constexpr uint32_t SKF_PIN_INCORRECT = 0x0A000024;     // the PIN codes run from here: a wrong PIN,
inline constexpr uint32_t SKF_PIN_LOCKED = 0x0A000025;        // a key that takes no PIN any more,
inline constexpr uint32_t SKF_PIN_INVALID = 0x0A000026;       // a PIN it cannot take,
inline constexpr uint32_t SKF_PIN_LENGTH = 0x0A000027;        // to a PIN of a length it does not take
inline constexpr uint32_t SKF_NO_ROOM = 0x0A000030;           // a seal or hash buffer could not be allocated

// Vendor code that the key commands also set.
inline constexpr uint32_t VENDOR_BAD_LENGTH = 0xE0500009; // the caller's buffer is smaller than the seal

// The forwarding layer.
inline constexpr uint32_t NO_DEVICE_LIBRARY = 0xE0000002;
inline constexpr uint32_t DEVICE_ENTRY_MISSING = 0xE0000003;

// The key's application holds several files.
inline constexpr uint32_t SEVERAL_SEAL_FILES = 0xEEEEEEEE;

// Seal library codes. 0x0B000002 to 0x0B000005 mean one thing in the key
// commands and another in the signature and certificate layer; each name
// says both.
inline constexpr uint32_t NO_DISPLAY_OR_BAD_DATA = 0x0B000002; // interactive signing on a key kind without display;
                                                               // malformed or unexpected data
inline constexpr uint32_t SIGN_CANCELLED = 0x0B000003;         // the holder cancelled the signature on the key
inline constexpr uint32_t CONFIRM_TIMEOUT_OR_SEAL_EXPIRED = 0x0B000004;   // the holder did not confirm in time;
                                                                          // the seal is outside its validity window
inline constexpr uint32_t CONFIRM_FAILED_OR_ISSUER_REJECTED = 0x0B000005; // another status while confirming; an
                                                                          // issuer name fails the issuer rules
inline constexpr uint32_t CERT_EXPIRED = 0x0B000006;                      // certificate outside its validity period
inline constexpr uint32_t KEY_USAGE_REJECTED = 0x0B000007;                // key usage not allowed
inline constexpr uint32_t TRUST_ROOT_MISSING = 0x0B000008;                // a trust-root certificate file is missing
inline constexpr uint32_t CERT_NOT_IN_SEAL = 0x0B000009;                  // signer certificate not in the seal's list
inline constexpr uint32_t DIGEST_MISMATCH = 0x0B00000A; // the signature's digest differs from the document's

inline constexpr uint32_t NO_KEY_PRESENT = 0x0B00000B;
inline constexpr uint32_t VERSION_BUFFER_TOO_SMALL = 0x0B00000E;
inline constexpr uint32_t NOT_A_DIGEST_HANDLE = 0x0B00000F;

} // namespace qel::seal

#endif
