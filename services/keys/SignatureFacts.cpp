#include "SignatureFacts.h"

#include "standins/cartouche/Cartouche.h"
#include "KeyTexts.h"
#include "seal/der/der_header.h"
#include "seal/interface/Tessra2.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace qel::services {

namespace {

std::string_view field_text(const char *field, size_t size)
{
	return std::string_view(field, strnlen(field, size));
}

} // namespace

SignatureFacts read_signature_facts(const std::vector<unsigned char> &signature)
{
	SignatureFacts facts;
	// A field reserved for a signature still to be made holds zeros.
	if (std::all_of(signature.begin(), signature.end(), [](unsigned char byte) { return byte == 0; })) {
		facts.why_unchecked = "noValue";
		return facts;
	}
	der_header element{};
	const int length =
		static_cast<int>(der_read_header(signature.data(), signature.size(), &element, nullptr) ? element.total_length
																								: signature.size());
	CertInfo cert{};
	if (!GetCertFromSignature(signature.data(), length, &cert)) {
		facts.why_unchecked = "unreadable";
		return facts;
	}
	facts.subject = json_text(field_text(cert.subject, sizeof cert.subject));
	CartoucheSignInfo info{};
	if (GetSigInfoFromSignature(signature.data(), length, &info)) {
		facts.signing_time = json_text(field_text(info.time, sizeof info.time));
		facts.trusted = info.digestLength > 0 &&
			VerifySignFromHash(reinterpret_cast<const char *>(signature.data()), length, info.digest, info.digestLength,
				1) != 0;
	}
	return facts;
}

} // namespace qel::services
