/* The record layouts callers rely on. */
#include "core/include/pkcs7_cert_info.h"
#include "core/include/signer_params.h"

#include <stddef.h>

/* Each assertion stops the build when a record's size or a field's offset differs from what
   callers read, so a change to a field in these headers has to keep these numbers. */
_Static_assert(sizeof(velinm_rect) == 16, "rectangle");

_Static_assert(sizeof(verify_result) == 820, "verify_result size");
_Static_assert(offsetof(verify_result, m) == 256, "verify_result.m");
_Static_assert(offsetof(verify_result, reason) == 296, "verify_result.reason");
_Static_assert(offsetof(verify_result, location) == 552, "verify_result.location");
_Static_assert(offsetof(verify_result, cert_result) == 808, "verify_result.cert_result");
_Static_assert(offsetof(verify_result, digest_result) == 812, "verify_result.digest_result");
/* changed at 816 leaves four bytes up to the size of 820. */
_Static_assert(offsetof(verify_result, changed) == 816, "verify_result.changed");

_Static_assert(sizeof(sign_info) == 1128, "sign_info size");
_Static_assert(offsetof(sign_info, name) == 8, "sign_info.name");
_Static_assert(offsetof(sign_info, page) == 264, "sign_info.page");
/* rect at 268 and pixel_rect at 284 are 16 bytes apart, and verify starts 24 bytes after
   pixel_rect. */
_Static_assert(offsetof(sign_info, rect) == 268, "sign_info.rect");
_Static_assert(offsetof(sign_info, pixel_rect) == 284, "sign_info.pixel_rect");
_Static_assert(offsetof(sign_info, verify) == 308, "sign_info.verify");

/* Native pointers: the arrays keep their sizes, the callbacks follow aligned. */
_Static_assert(offsetof(signer_params, key_serial) == sizeof(void *), "signer_params.key_serial");
/* Only the leading pointer differs between 32- and 64-bit, so pin stays 40 bytes and usage 60
   bytes past it on either. */
_Static_assert(offsetof(signer_params, pin) == sizeof(void *) + 40, "signer_params.pin");
_Static_assert(offsetof(signer_params, usage) == sizeof(void *) + 60, "signer_params.usage");
/* The whole size is held to 384 only on 64-bit; with any other pointer size the condition is true. */
_Static_assert(sizeof(void *) != 8 || sizeof(signer_params) == 384, "signer_params size on 64-bit");

_Static_assert(sizeof(pkcs7_cert_info) == 5252, "pkcs7_cert_info size");
_Static_assert(offsetof(pkcs7_cert_info, serial_length) == 24, "pkcs7_cert_info.serial_length");
_Static_assert(offsetof(pkcs7_cert_info, sig_alg) == 28, "pkcs7_cert_info.sig_alg");
_Static_assert(offsetof(pkcs7_cert_info, not_before) == 60, "pkcs7_cert_info.not_before");
_Static_assert(offsetof(pkcs7_cert_info, issuer) == 108, "pkcs7_cert_info.issuer");
_Static_assert(offsetof(pkcs7_cert_info, subject) == 368, "pkcs7_cert_info.subject");
_Static_assert(offsetof(pkcs7_cert_info, public_key) == 636, "pkcs7_cert_info.public_key");
_Static_assert(offsetof(pkcs7_cert_info, signature) == 1152, "pkcs7_cert_info.signature");
/* signature_length takes the last four bytes of the 5252. */
_Static_assert(offsetof(pkcs7_cert_info, signature_length) == 5248, "pkcs7_cert_info.signature_length");

_Static_assert(sizeof(image_info) == 292, "image_info size");
/* rect at 260 and pixel_rect at 276 are 16 bytes apart, and 16 more bytes reach the size of 292. */
_Static_assert(offsetof(image_info, rect) == 260, "image_info.rect");
_Static_assert(offsetof(image_info, pixel_rect) == 276, "image_info.pixel_rect");
