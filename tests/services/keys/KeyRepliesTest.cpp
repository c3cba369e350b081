// The verify entry of one signature: what its stored bytes say of themselves
// decides whether the core's answer on it counts.
#include "services/keys/KeyReplies.h"
#include "wire/Json.h"

#include "tests/seal/kit/SealKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace qel;
using kit::Bytes;

// A signed message whose contentType is oid, carrying the certificate.
Bytes signed_message(const std::string &oid, const Bytes &certificate)
{
	using namespace kit;
	const Bytes signed_data = Seq({SmallInt(1), Tlv(tag::Set, {}), Seq({Oid("1.2.156.10197.6.1.4.2.1")}),
		Tlv(0xA0, certificate), Tlv(tag::Set, {})});
	return Seq({Oid(oid), Tlv(0xA0, signed_data)});
}

TEST(SignatureFacts, WhatAValueThatIsNoSealSignatureIs)
{
	kit::SealWorld world;
	const struct {
		const char *name;
		Bytes value;
		bool readable;
		const char *why;
		const char *subject_part; // null: no subject
	} cases[] = {
		{"a seal signature", world.Signature(world.DefaultSignatureSpec()), true, nullptr, "cn=Test Signer"},
		{"a GB/T 35275 signed message", signed_message("1.2.156.10197.6.1.4.2.2", world.signerCert), false,
			"notCheckable", "cn=Test Signer"},
		{"a PKCS #7 signed message", signed_message("1.2.840.113549.1.7.2", world.signerCert), false, "notCheckable",
			"cn=Test Signer"},
		{"a signed message without certificates",
			kit::Seq({kit::Oid("1.2.156.10197.6.1.4.2.2"),
				kit::Tlv(0xA0, kit::Seq({kit::SmallInt(1), kit::Tlv(kit::tag::Set, {})}))}),
			false, "notCheckable", nullptr},
		{"another message", signed_message("1.2.156.10197.6.1.4.2.1", world.signerCert), false, "unreadable", nullptr},
		{"a bare SM2 value", world.signerKey.sign_digest(Bytes(32, 1)), false, "unreadable", nullptr},
		{"room reserved, nothing signed", Bytes(256, 0), false, "noValue", nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const services::SignatureFacts facts = services::read_signature_facts(c.value);
		EXPECT_EQ(facts.readable, c.readable);
		if (c.why) {
			EXPECT_STREQ(facts.why_unchecked, c.why);
		}
		if (c.subject_part) {
			EXPECT_NE(facts.subject.find(c.subject_part), std::string::npos) << facts.subject;
		} else {
			EXPECT_EQ(facts.subject, "");
		}
	}
}

// The core may carry out a verification over a value that is no seal
// signature (a PDF field holds any bytes): its failed digest says nothing of
// the document, so the entry is unchecked and says why.
TEST(VerifyEntries, OnlyAReadableSignatureIsJudgedByTheCoresAnswer)
{
	const struct {
		const char *name;
		bool checked, readable;
		int digest_result;
		const char *why_unchecked;
		int verify, intact;
		const char *why; // null: none
	} cases[] = {
		{"checked and valid", true, true, 0, "notCheckable", 1, 1, nullptr},
		{"checked, made over another document", true, true, 7, "notCheckable", 0, 0, nullptr},
		{"checked, but no seal signature", true, false, 7, "unreadable", 0, 0, "unreadable"},
		{"checked, but a signed message", true, false, 7, "notCheckable", 0, 0, "notCheckable"},
		{"not carried out", false, true, 7, "notCheckable", 0, 0, "notCheckable"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		verify_result result{};
		result.digest_result = c.digest_result;
		services::SignatureVerdict verdict;
		verdict.fully_valid = c.digest_result == 0;
		services::SignatureFacts facts;
		facts.readable = c.readable;
		facts.why_unchecked = c.why_unchecked;
		const wire::Json entry(services::verify_entry("Seal", c.checked, result, verdict, facts));
		EXPECT_EQ(wire::get_int(entry.get(), "verify"), c.verify);
		EXPECT_EQ(wire::get_int(entry.get(), "intact"), c.intact);
		if (c.why) {
			EXPECT_STREQ(wire::get_string(entry.get(), "why"), c.why);
		} else {
			EXPECT_FALSE(cJSON_HasObjectItem(entry.get(), "why"));
		}
	}
}

} // namespace
