#include "SignatureFacts.h"

#include "standins/cartouche/Cartouche.h"
#include "KeyTexts.h"
#include "seal/der/der_header.h"
#include "seal/interface/Tessra2.h"
#include "wire/Utf8Text.h"

#include <algorithm>
#include <string_view>

namespace qel::services {

namespace {

// The elements of one DER element's content, in turn.
class DerElements
{
public:
	DerElements(const unsigned char *content, size_t length) : next_(content), left_(length) {}

	// The next element, or false when none is left or it is not whole.
	bool next(der_header &header, const unsigned char *&start)
	{
		if (!der_read_header(next_, left_, &header, nullptr))
			return false;
		start = next_;
		next_ += header.total_length;
		left_ -= header.total_length;
		return true;
	}

private:
	const unsigned char *next_;
	size_t left_;
};

const unsigned char *content_of(const unsigned char *start, const der_header &header)
{
	return start + header.total_length - header.content_length;
}

bool is_oid(const unsigned char *start, const der_header &header, std::string_view der)
{
	return header.tag == 0x06 && std::string_view(reinterpret_cast<const char *>(start), header.total_length) == der;
}

// contentType signedData of GB/T 35275 (1.2.156.10197.6.1.4.2.2) and of
// PKCS #7 (1.2.840.113549.1.7.2), as whole DER elements.
constexpr std::string_view kSm2SignedData{"\x06\x0A\x2A\x81\x1C\xCF\x55\x06\x01\x04\x02\x02", 12};
constexpr std::string_view kPkcs7SignedData{"\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11};

// Whether the signature is a signed message (ContentInfo of signedData);
// its first certificate, when it carries one, goes to cert.
bool read_signed_data(const std::vector<unsigned char> &signature, CertInfo &cert)
{
	der_header info{}, field{};
	const unsigned char *start = nullptr;
	DerElements whole(signature.data(), signature.size());
	if (!whole.next(info, start) || info.tag != 0x30)
		return false;
	DerElements content_info(content_of(start, info), info.content_length);
	if (!content_info.next(field, start) ||
		!(is_oid(start, field, kSm2SignedData) || is_oid(start, field, kPkcs7SignedData)))
		return false;
	// [0] EXPLICIT SignedData: version, digestAlgorithms, contentInfo, then
	// [0] IMPLICIT certificates when there are any.
	der_header explicit_tag{}, signed_data{}, certificates{}, first{};
	if (!content_info.next(explicit_tag, start) || explicit_tag.tag != 0xA0)
		return true;
	DerElements wrapped(content_of(start, explicit_tag), explicit_tag.content_length);
	if (!wrapped.next(signed_data, start) || signed_data.tag != 0x30)
		return true;
	DerElements fields(content_of(start, signed_data), signed_data.content_length);
	for (int skipped = 0; skipped < 3; skipped++)
		if (!fields.next(field, start))
			return true;
	if (!fields.next(certificates, start) || certificates.tag != 0xA0)
		return true;
	DerElements list(content_of(start, certificates), certificates.content_length);
	if (list.next(first, start))
		TSR_ParseCertFromBin(start, static_cast<int>(first.total_length), &cert);
	return true;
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
		if (read_signed_data(signature, cert))
			facts.subject = json_text(wire::field_text(cert.subject));
		else
			facts.why_unchecked = "unreadable";
		return facts;
	}
	facts.readable = true;
	facts.subject = json_text(wire::field_text(cert.subject));
	CartoucheSignInfo info{};
	if (GetSigInfoFromSignature(signature.data(), length, &info)) {
		facts.signing_time = json_text(wire::field_text(info.time));
		facts.trusted = info.digestLength > 0 &&
			VerifySignFromHash(reinterpret_cast<const char *>(signature.data()), length, info.digest, info.digestLength,
				1) != 0;
	}
	return facts;
}

} // namespace qel::services
