/*
 * Builds DER test data for seal verification: SM2 certificates, two-level trust chains, SES_Seal
 * and SES_Signature structures, and a PNG seal picture. Each builder turns a spec struct into
 * bytes, and any optional field in the spec replaces the computed part so tests can make malformed
 * inputs. TrustChain makes a self-signed root and a CA under it, writes both into a trust folder
 * and issues end-entity certificates with the CA key. SealWorld ties these together: its
 * constructor writes the sender and user chains, points the seal library at that folder, and then
 * issues the maker and signer certificates that the default specs use.
 */
#include "SealKit.h"

#include "seal/cert/TrustFolder.h"
#include "tests/support/png_fixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace qel::kit {

namespace {

const char *const kSm2Sm3 = "1.2.156.10197.1.501";
const char *const kEcPublicKey = "1.2.840.10045.2.1";
const char *const kSm2Curve = "1.2.156.10197.1.301";

// Each attribute becomes its own single-element SET, so every attribute is a separate RDN and the
// order of the Name is kept. A type missing from the table is passed to Oid as written, which lets
// a test give a dotted OID directly.
Bytes NameDer(const Name &name)
{
    static const std::map<std::string, std::string> types = {{"CN", "2.5.4.3"},
                                                             {"C", "2.5.4.6"},
                                                             {"L", "2.5.4.7"},
                                                             {"O", "2.5.4.10"},
                                                             {"OU", "2.5.4.11"}};
    Bytes rdns;
    for (const Attribute &a : name) {
        const auto known = types.find(a.type);
        const Bytes pair = Seq({Oid(known != types.end() ? known->second : a.type), Tlv(a.stringTag, Raw(a.value))});
        const Bytes rdn = Tlv(tag::Set, pair);
        rdns.insert(rdns.end(), rdn.begin(), rdn.end());
    }
    return Tlv(tag::Sequence, rdns);
}

Bytes PublicKeyInfo(const Sm2Key &key)
{
    // The key goes into a BIT STRING, with an AlgorithmIdentifier made of the EC public key OID
    // and the SM2 curve OID as its parameter.
    const auto point = key.public_key();
    return Seq({Seq({Oid(kEcPublicKey), Oid(kSm2Curve)}), Bits(Bytes(point.begin(), point.end()))});
}

} // namespace

Bytes SignValue(const Sm2Key &key, const Bytes &message)
{
    // The result is used as raw BIT STRING content, so the leading 0x00 is the unused-bits count
    // in front of the DER signature.
    return Cat({{0x00}, key.sign_message(message)});
}

Bytes MakeCertificate(const CertSpec &spec, const Sm2Key &key, const Sm2Key &signer)
{
    Bytes extensions;
    if (spec.keyUsage) {
        // A FALSE critical flag is left out rather than encoded, as DER omits the default value.
        const Bytes critical = spec.critical ? Tlv(tag::Boolean, {0xFF}) : Bytes();
        extensions = Seq({Oid("2.5.29.15"), critical, Octets(*spec.keyUsage)});
    }
    // The extensions are the key usage extension, if any, followed by extraExtension. When both
    // are empty, [3] still wraps an empty SEQUENCE.
    extensions = Cat({extensions, spec.extraExtension});
    const Bytes algorithm = Seq({Oid(kSm2Sm3)});
    const Bytes tbs = Seq({
        Tlv(0xA0, SmallInt(2)),
        Int(spec.serial),
        algorithm,
        NameDer(spec.issuer),
        Seq({Time(spec.notBefore), Time(spec.notAfter)}),
        NameDer(spec.subject),
        spec.subjectPublicKeyInfo ? *spec.subjectPublicKeyInfo : PublicKeyInfo(key),
        Tlv(0xA3, Tlv(tag::Sequence, extensions)),
    });
    // The signer signs the TBS bytes before signatureValue is considered, so an override affects
    // only the outer BIT STRING and never the TBS.
    const Bytes value = spec.signatureValue ? *spec.signatureValue : SignValue(signer, tbs);
    return Seq({tbs, algorithm, Tlv(tag::BitString, value)});
}

TrustChain::TrustChain(Group g, std::string notBefore, std::string notAfter) : group(g)
{
    const Name rootName = {{"C", "CN", tag::Printable}, {"O", "NRCA"}, {"CN", "ROOTCA"}};
    caName_ = {{"C", "CN", tag::Printable}, {"O", "BJCA"}, {"OU", "BJCA"}, {"CN", "Beijing SM2 CA"}};
    if (g == Group::Yhca)
        caName_ = {{"C", "CN", tag::Printable}, {"O", kYhcaOrganization}, {"CN", "Beijing SM2 CA"}};
    CertSpec spec;
    spec.notBefore = notBefore;
    spec.notAfter = notAfter;
    spec.keyUsage = kCertSigning;
    spec.issuer = rootName;
    spec.subject = rootName;
    // The root is self-signed. The same spec is then reused for the CA, so the CA keeps the root
    // as its issuer, the certificate-signing key usage and the validity dates, and it is also
    // signed by rootKey.
    root = MakeCertificate(spec, rootKey, rootKey);
    spec.serial = {0x02};
    spec.subject = caName_;
    ca = MakeCertificate(spec, caKey, rootKey);
}

Bytes TrustChain::Issue(CertSpec spec, const Sm2Key &key) const
{
    // An issuer given in the spec is kept even if the CA did not sign it, because the certificate
    // is always signed by caKey.
    if (spec.issuer.empty())
        spec.issuer = caName_;
    return MakeCertificate(spec, key, caKey);
}

std::string TrustChain::CaFileName(Group group, Role role)
{
    // For example, Yhca with Signer gives "yhSenderCaRoot.cer", and Bjca with SealMaker gives
    // "userCaRoot.cer".
    const std::string prefix = group == Group::Yhca ? (role == Role::Signer ? "yhSender" : "yhUser")
                                                    : (role == Role::Signer ? "sender" : "user");
    return prefix + "CaRoot.cer";
}

std::string TrustChain::RootFileName(Group group, Role role)
{
    const std::string prefix = group == Group::Yhca ? (role == Role::Signer ? "yhSender" : "yhUser")
                                                    : (role == Role::Signer ? "sender" : "user");
    return prefix + "Root.cer";
}

void TrustChain::Install(const std::string &folder, Role role) const
{
    // The DER bytes are copied unchanged into a std::string so write_file stores them as a binary
    // file.
    const auto text = [](const Bytes &b) { return std::string(b.begin(), b.end()); };
    qel::test::write_file(folder + "/" + CaFileName(group, role), text(ca));
    qel::test::write_file(folder + "/" + RootFileName(group, role), text(root));
}

Bytes MakeSeal(const SealSpec &spec, const Bytes &makerCertificate, const Sm2Key &makerKey)
{
    Bytes list;
    for (const Bytes &cert : spec.certList)
        list = Cat({list, Octets(cert)});
    const Bytes header = Seq({Tlv(tag::Ia5, spec.id), SmallInt(4), Tlv(tag::Ia5, Raw("vendor"))});
    const Bytes property =
        Seq({Int(spec.type), Tlv(tag::Utf8, Raw(spec.name)), Int(spec.certListType), Tlv(tag::Sequence, list),
             Time(spec.createDate), Time(spec.validStart), Time(spec.validEnd)});
    const Bytes picture =
        Seq({Tlv(tag::Ia5, spec.pictureType), Octets(spec.pictureData), Int(spec.width), Int(spec.height)});
    Bytes extDatas;
    if (spec.extDatas != SealSpec::Ext::None) {
        // Full writes an explicit FALSE critical flag, NoCritical leaves it out, and None leaves
        // extDatas empty so no element appears in the SEQUENCE.
        const Bytes critical = spec.extDatas == SealSpec::Ext::Full ? Tlv(tag::Boolean, {0x00}) : Bytes();
        extDatas = Seq({Seq({Oid("1.2.3.4"), critical, Octets(Raw("extension"))})});
    }
    const Bytes info = Seq({header, Tlv(tag::Ia5, spec.esId), property, picture, extDatas});
    const Bytes value = spec.signedValue ? *spec.signedValue : SignValue(makerKey, info);
    return Seq({info, Octets(makerCertificate), Oid(kSm2Sm3), Tlv(tag::BitString, value)});
}

namespace {

// Whether (x, y), relative to the centre, lies inside a five-pointed star
// of outer radius r: the star is the union of five triangles, each a point
// joined to the inner pentagon.
bool InStar(double x, double y, double r)
{
    const double pi = std::acos(-1.0);
    // atan2(x, -y) is measured from the top point. Image y grows downwards, so the angle increases
    // clockwise.
    const double angle = std::atan2(x, -y); // 0 at the top point, clockwise
    const double sector = 2 * pi / 5;
    // The angle is folded into one point's sector of [-36°, 36°). Adding 4π keeps the fmod
    // argument positive, since atan2 can return down to -π.
    const double local = std::fmod(angle + sector / 2 + 4 * pi, sector) - sector / 2;
    const double distance = std::hypot(x, y);
    // The inner pentagon radius is r·cos 72°/cos 36°, about 0.382 r. With r = 67.2 for a 240-pixel
    // picture it is about 25.7.
    const double inner = r * std::cos(2 * pi / 5) / std::cos(pi / 5);
    // The edge from the point (r, 0) to the inner corner (inner, sector / 2).
    const double px = distance * std::cos(local), py = std::fabs(distance * std::sin(local));
    const double cx = inner * std::cos(sector / 2), cy = inner * std::sin(sector / 2);
    // This cross product is non-negative when the point lies on the centre's side of the edge.
    // fabs mirrors the lower half of the sector onto that edge.
    return (cx - r) * py - cy * (px - r) >= 0;
}

} // namespace

Bytes SealPicturePng(int size, int resolution)
{
    std::vector<unsigned char> rgb(static_cast<size_t>(size) * size * 3, 255);
    // For size 240, the ring covers distances from 100.8 to 112.8 pixels from the centre, and the
    // star's outer radius is 67.2.
    const double centre = (size - 1) / 2.0, outer = size * 0.47, ring = size * 0.05;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const double dx = x - centre, dy = y - centre, d = std::hypot(dx, dy);
            if ((d <= outer && d >= outer - ring) || InStar(dx, dy, size * 0.28)) {
                unsigned char *pixel = &rgb[(static_cast<size_t>(y) * size + x) * 3];
                pixel[0] = 220, pixel[1] = 30, pixel[2] = 30;
            }
        }
    size_t length = 0;
    // The encoder returns a malloc'd buffer, which is copied into the vector and then freed with
    // std::free. A null return throws.
    unsigned char *png = encode_pixels_png(size, size, 3, rgb.data(), resolution, &length);
    if (!png)
        throw std::runtime_error("cannot encode the seal picture");
    Bytes bytes(png, png + length);
    std::free(png);
    return bytes;
}

SealSpec WithSealPicture(SealSpec spec, int size, int millimetres)
{
    // The resolution is the pixels per inch at which the picture is the given size. For 240 pixels
    // over 40 mm this is 240·25.4/40 = 152.4, rounded to 152.
    spec.pictureData = SealPicturePng(size, static_cast<int>(std::lround(size * 25.4 / millimetres)));
    Bytes dimension = {static_cast<unsigned char>(millimetres >> 8), static_cast<unsigned char>(millimetres & 0xFF)};
    // The leading zero byte is dropped when the INTEGER stays positive without it. 40 gives
    // {0x28}, but 200 keeps {0x00, 0xC8} because 0xC8 has its top bit set.
    if (dimension[0] == 0 && dimension[1] < 0x80)
        dimension.erase(dimension.begin());
    spec.width = spec.height = dimension;
    return spec;
}

Bytes MakeTbsSign(const SignatureSpec &spec)
{
    // The seal bytes are placed as given, without being wrapped, so a test can insert any
    // structure. The data hash is encoded as a BIT STRING.
    return Seq({SmallInt(4), spec.seal, Time(spec.timeInfo), Bits(spec.dataHash), Tlv(tag::Ia5, Raw(spec.property))});
}

Bytes MakeSignature(const SignatureSpec &spec, const Sm2Key &signerKey)
{
    const Bytes tbs = MakeTbsSign(spec);
    // An explicit algorithm wins. Otherwise sequenceAlgorithm chooses an OID-plus-NULL
    // AlgorithmIdentifier over the bare OID.
    const Bytes algorithm = spec.algorithm           ? *spec.algorithm
                            : spec.sequenceAlgorithm ? Seq({Oid(kSm2Sm3), Tlv(tag::Null, {})})
                                                     : Oid(kSm2Sm3);
    const Bytes value = spec.signatureValue ? *spec.signatureValue : SignValue(signerKey, tbs);
    const Bytes stamp = spec.timeStamp ? Bits(*spec.timeStamp) : Bytes();
    return Seq({tbs, Octets(spec.signerCertificate), algorithm, Tlv(tag::BitString, value), stamp});
}

// trustFolder_ is declared after dir, so the temporary directory exists before its "ca" subfolder
// path is taken.
SealWorld::SealWorld() : sender(Group::Bjca), user(Group::Bjca), trustFolder_((dir.path() / "ca").string())
{
    Install();
}

SealWorld::SealWorld(std::string trustFolder)
    : sender(Group::Bjca), user(Group::Bjca), trustFolder_(std::move(trustFolder))
{
    Install();
}

void SealWorld::Install()
{
    std::filesystem::create_directories(trustFolder_);
    // Both chains belong to the Bjca group, so the Role alone keeps their file names apart:
    // sender's files go in as Signer and user's as SealMaker.
    sender.Install(trustFolder_, Role::Signer);
    user.Install(trustFolder_, Role::SealMaker);
    seal::SetTrustFolder(trustFolder_);

    CertSpec maker;
    maker.subject = {{"C", "CN", tag::Printable}, {"O", "Seal Maker"}, {"CN", "Maker"}};
    // The maker's certificate comes from the user chain and the signer's from the sender chain,
    // matching the roles under which each chain was installed.
    makerCert = user.Issue(maker, makerKey);
    signerCert = sender.Issue(CertSpec{}, signerKey);
}

SealWorld::~SealWorld()
{
    seal::SetTrustFolder("");
}

SealSpec SealWorld::DefaultSealSpec() const
{
    SealSpec spec;
    // Listing the signer certificate makes the default seal name the signer that
    // DefaultSignatureSpec and Signature use.
    spec.certList = {signerCert};
    return spec;
}

SignatureSpec SealWorld::DefaultSignatureSpec() const
{
    SignatureSpec spec;
    spec.seal = Seal(DefaultSealSpec());
    spec.signerCertificate = signerCert;
    return spec;
}

} // namespace qel::kit
