// What a stored signature says of itself, read without the document it
// signs: who made it, when, and whether its seal and certificates pass the
// trust roots. Verify replies give them for every signature, also for one
// whose verification could not be carried out.
#ifndef QEL_SERVICES_SIGNATURE_FACTS_H
#define QEL_SERVICES_SIGNATURE_FACTS_H

#include <string>
#include <vector>

namespace qel::services {

struct SignatureFacts {
	std::string subject;      // the signer certificate's subject (UTF-8), unchecked; "" when unreadable
	std::string signing_time; // the time inside the signature as stored; "" when unreadable
	// The seal signature, its seal and its certificates pass the seal
	// library's full check over the digest it carries: trust is judged by
	// the certificates alone, whatever became of the document.
	bool trusted = false;
	// A seal signature this service reads: only its verification tells
	// whether it matches the document.
	bool readable = false;
	// Why a verification could not be carried out, as verify replies name
	// it: "noValue" (no stored value: not saved yet, or nothing signed),
	// "unreadable" (no signature this service knows: another form of seal,
	// or bytes of no known form), else "notCheckable" (among them a signed
	// message of GB/T 35275 or PKCS #7, whose signer the subject names).
	const char *why_unchecked = "notCheckable";
};

// The facts of a signature's stored bytes (what follows its DER element, the
// padding of a PDF field, is left out).
SignatureFacts read_signature_facts(const std::vector<unsigned char> &signature);

} // namespace qel::services

#endif
