// A PDF's seal signature checked with OpenSSL alone, outside the system's
// own code: the /Contents in the last /ByteRange gap read as a GM/T 0031
// SES_Signature, its dataHash compared with SM3(Z || signed bytes) for the
// key of the signer certificate it carries, and its SM2 signature over
// TBS_Sign verified with that key (default identifier).
#pragma once

#include <string>

namespace qel::test {

struct PdfSealCheck {
	std::string problem; // empty when both checks pass
	bool hash_matches = false;
	bool signature_valid = false;
	std::string signed_time; // the timeInfo of TBS_Sign as stored
};

// The last signature of the file.
PdfSealCheck check_pdf_seal(const std::string &pdf);

} // namespace qel::test
