/*
 * Builds signed one-page OFD packages for tests. mixed_signatures prepares three signers.
 * sealed_ofd writes the package parts and takes SM3 check values of the document and page parts.
 * For each signature it then writes a Signature.xml that embeds those references, plus a
 * SignedValue.dat signed over the SM3 of that XML.
 */
#include "SealedOfd.h"

#include "tests/support/ofd_fixture.h"

#include <openssl/evp.h>

namespace qel::test {

namespace {

const std::string page_file = "Doc_0/Pages/Page_0/Content.xml";

// Base64 of the SM3 digest. EVP_EncodeBlock writes 4 characters for each 3 input bytes plus a
// closing NUL, hence the +1, and returns the length without the NUL, which the resize keeps. A
// 32-byte digest needs 4*11+1 = 45 bytes and yields 44 characters.
std::string check_value(const std::string &part)
{
	const Bytes digest = openssl_sm3(reinterpret_cast<const unsigned char *>(part.data()), part.size());
	std::string text(4 * ((digest.size() + 2) / 3) + 1, '\0');
	text.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), digest.data(),
		static_cast<int>(digest.size()))));
	return text;
}

// Wraps the given content in a single layer with ID 1; an empty layer gives the page as it is
// signed.
std::string page_content(const char *layer)
{
	return ofd_part_xml("Page",
		std::string("<ofd:Content><ofd:Layer ID=\"1\">") + layer + "</ofd:Layer></ofd:Content>");
}

// ContentInfo of signedData (GB/T 35275): the SM3 digest algorithm, no
// content, the certificate, and one SignerInfo with the SM2 value.
kit::Bytes signed_message(const kit::Bytes &certificate, const kit::Bytes &value)
{
	using namespace kit;
	const Bytes sm3 = Seq({Oid("1.2.156.10197.1.401")});
	// The signer identifier is an empty sequence and a fixed small integer, not taken from the
	// certificate.
	const Bytes signer_info = Seq({SmallInt(1), Seq({Tlv(tag::Sequence, {}), SmallInt(0x42)}), sm3,
		Seq({Oid("1.2.156.10197.1.501")}), Octets(value)});
	const Bytes signed_data = Seq({SmallInt(1), Tlv(tag::Set, sm3), Seq({Oid("1.2.156.10197.6.1.4.2.1")}),
		Tlv(0xA0, certificate), Tlv(tag::Set, signer_info)});
	return Seq({Oid("1.2.156.10197.6.1.4.2.2"), Tlv(0xA0, signed_data)});
}

} // namespace

std::vector<OfdSignature> mixed_signatures(const kit::SealWorld &world)
{
	// Uses the world's default seal, signed by the world's signer, with the default time and
	// boundary.
	OfdSignature ours{world.Seal(world.DefaultSealSpec()), world.signerCert, world.signerKey};
	kit::CertSpec stranger;
	stranger.subject = {{"C", "CN", kit::tag::Printable}, {"O", "913700009999999999Foreign Org"},
		{"CN", "3709000099999Foreign Signer"}};
	kit::Sm2Key foreign_key;
	OfdSignature foreign{
		std::nullopt, kit::TrustChain().Issue(stranger, foreign_key), foreign_key, "20231101083000Z", "120 200 30 30"};
	kit::SealSpec listing = world.DefaultSealSpec();
	listing.certList = {foreign.signer_certificate};
	// The seal comes from the world but lists the foreign certificate, so seal and signer belong
	// to different chains.
	foreign.seal = world.Seal(listing);
	// Has no seal and an empty certificate, so sealed_ofd writes its raw SM2 value, since
	// signed_data stays false.
	OfdSignature bare{std::nullopt, {}, foreign_key, "20240101000000Z", "10 10 20 20"};
	return {ours, foreign, bare};
}

std::string sealed_ofd(const std::vector<OfdSignature> &signatures, bool changed)
{
	OfdFixture package = OfdFixture::a4(1);
	package.set("OFD.xml",
		ofd_part_xml("OFD",
			"<ofd:DocBody><ofd:DocInfo><ofd:DocID>sealed</ofd:DocID></ofd:DocInfo>"
			"<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
			"<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody>"));
	// The page as signed; its check value is taken before any change.
	const std::string signed_page = page_content("");
	package.set(page_file, signed_page);
	const std::string document = ofd_part_xml("Document",
		"<ofd:CommonData><ofd:MaxUnitID>1</ofd:MaxUnitID><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
		"</ofd:PageArea></ofd:CommonData><ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages>");
	package.set("Doc_0/Document.xml", document);
	// Computed once and shared by every signature, so all of them cover the same two parts.
	const std::string references = "<ofd:References CheckMethod=\"1.2.156.10197.1.401\">"
								   "<ofd:Reference FileRef=\"/Doc_0/Document.xml\"><ofd:CheckValue>" +
		check_value(document) + "</ofd:CheckValue></ofd:Reference><ofd:Reference FileRef=\"/" + page_file +
		"\"><ofd:CheckValue>" + check_value(signed_page) + "</ofd:CheckValue></ofd:Reference></ofd:References>";

	std::string list;
	for (size_t i = 0; i < signatures.size(); i++) {
		const OfdSignature &signature = signatures[i];
		// IDs start at 1 and StampAnnot IDs at 100, so three signatures give folders Sign_1 to
		// Sign_3 and annotations 100 to 102.
		const std::string id = std::to_string(i + 1);
		const std::string folder = "Doc_0/Signs/Sign_" + id + "/";
		list += "<ofd:Signature ID=\"" + id + "\" Type=\"" + (signature.seal ? "Seal" : "Sign") + "\" BaseLoc=\"Sign_" +
			id + "/Signature.xml\"/>";
		const std::string xml = ofd_part_xml("Signature",
			"<ofd:SignedInfo><ofd:Provider ProviderName=\"Other Vendor\" Version=\"2.0\"/>"
			"<ofd:SignatureMethod>1.2.156.10197.1.501</ofd:SignatureMethod>"
			"<ofd:SignatureDateTime>" +
				signature.time_info + "</ofd:SignatureDateTime>" + references + "<ofd:StampAnnot ID=\"" +
				std::to_string(100 + i) + "\" PageRef=\"1\" Boundary=\"" + signature.boundary +
				"\"/></ofd:SignedInfo><ofd:SignedValue>/" + folder + "SignedValue.dat</ofd:SignedValue>");
		// The digest covers this signature's own XML, which includes its time, its boundary and
		// the shared references.
		const Bytes digest = openssl_sm3(reinterpret_cast<const unsigned char *>(xml.data()), xml.size());
		Bytes value;
		if (signature.seal) {
			kit::SignatureSpec spec;
			spec.seal = *signature.seal;
			spec.signerCertificate = signature.signer_certificate;
			spec.timeInfo = signature.time_info;
			spec.dataHash = digest;
			value = kit::MakeSignature(spec, signature.signer_key);
		} else {
			// Without a seal, the value is the key's signature over the digest, wrapped in a
			// signed message only when signed_data is set.
			value = signature.signer_key.sign_digest(digest);
			if (signature.signed_data)
				value = signed_message(signature.signer_certificate, value);
		}
		package.set(folder + "Signature.xml", xml);
		package.set(folder + "SignedValue.dat", std::string(value.begin(), value.end()));
	}
	package.set("Doc_0/Signs/Signatures.xml", ofd_part_xml("Signatures", list));
	// The page is replaced after every signature was made, so its stored check value no longer
	// matches.
	if (changed)
		package.set(page_file,
			page_content("<ofd:PathObject ID=\"2\" Boundary=\"0 0 10 10\">"
						 "<ofd:AbbreviatedData>M 0 0 L 10 10</ofd:AbbreviatedData></ofd:PathObject>"));
	return package.zip();
}

} // namespace qel::test
