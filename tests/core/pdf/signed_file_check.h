// The last signature of a saved file checked independently of the library:
// its ranges cover the file but the gap, OpenSSL accepts the SM2 value over
// SM3 with Z of the ranged bytes, and qpdf accepts the file.
#pragma once

#include "pdf_test_support.h"

namespace qel::test {

void expect_signature_verifies(const std::string &path, const FakeSigner &signer);

} // namespace qel::test
