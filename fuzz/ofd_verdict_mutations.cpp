/*
 * Runs the mutation test of the OFD verdict. Two sealed base packages are built, and each mutant
 * copies one of them, may gain a second seal by another key, takes one to three random steps from
 * entry_steps and is written out in a layout from layouts. judge reads the first seal through the
 * core's list, record and verification. A counterexample is recorded when refusal at open does not
 * match the layout's ordinary flag, when those three readings disagree, or when an unchanged seal
 * draws otherwise than signed. Unchanged mutants that pass are handed together to zip_readings.py,
 * and each counterexample's package is copied into the run folder.
 */
#include "ofd_verdict_mutations.h"
#include "document_probe.h"

#include "core/include/qel_core.h"
#include "tests/core/ofd_sign/ofd_package_check.h"
#include "tests/support/fake_signer.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_image.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#ifndef QEL_ZIP_READINGS
#error "QEL_ZIP_READINGS names fuzz/zip_readings.py"
#endif

namespace qel::test {

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr const char *kMethod = "SM2SM3-QEL";
// Entry names in the fixture's layout; steps find and rewrite parts by these exact names.
const std::string kPage = "Doc_0/Pages/Page_0/Content.xml";
const std::string kDocument = "Doc_0/Document.xml";
const std::string kList = "Doc_0/Signs/Signatures.xml";
const std::string kFirstSeal = "Doc_0/Signs/Sign_0/Signature.xml";

// Every amount gives the same two-page layout, so the amount changes only the first page's text.
OfdFixture contract(const std::string &amount)
{
    return OfdFixture::text_pages({{"Pay " + amount + " CNY", "to the bearer"}, {"Terms"}}, {{100, 130}, {100}});
}

std::string forged_page()
{
    // Only the page entry of the 1,000,000 contract, to drop into a package signed over 100.
    return contract("1,000,000").entry(kPage);
}

// What a reader shows: each page drawn and its text.
std::vector<std::string> shown(const std::string &path)
{
    std::vector<std::string> pages;
    // A count of -1 from a file that does not open gives an empty vector.
    const int count = probe_page_count(path.c_str());
    for (int i = 0; i < count; i++) {
        unsigned char *rgb = nullptr;
        char *text = nullptr;
        int width = 0, height = 0;
        // Each page is drawn at 18 dpi and summed up as "WxH:" plus the raw RGB bytes plus the
        // text, so two views are equal only when every pixel and character matches; a page that
        // fails to draw reads "undrawn".
        std::string page = "undrawn";
        if (probe_page(path.c_str(), i, 18, &rgb, &width, &height, &text))
            page = std::to_string(width) + "x" + std::to_string(height) + ":" +
                   std::string(reinterpret_cast<char *>(rgb), size_t(width) * height * 3) + text;
        std::free(rgb);
        std::free(text);
        pages.push_back(page);
    }
    return pages;
}

std::string sha256_hex(const std::string &bytes)
{
    unsigned char digest[32];
    unsigned length = 0;
    // length receives the digest size, 32 for SHA-256, and bounds the loop; each byte becomes two
    // hex digits, high nibble first, so 0x3f becomes "3f".
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; i++)
        out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return out;
}

// A reading summed up as zip_readings.py sums it: each entry's name in hex
// and the SHA-256 of its bytes in hex, a line each, in order or sorted.
std::string summary_of_hashes(const std::vector<std::pair<std::string, std::string>> &named_hashes, bool sorted)
{
    // Joining the lines and hashing them gives one digest per reading, so a whole reading compares
    // as one string; sorting takes the entries' order out of the comparison.
    std::vector<std::string> lines;
    for (const auto &[hex_name, hash] : named_hashes)
        lines.push_back(hex_name + " " + hash + "\n");
    if (sorted)
        std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const std::string &line : lines)
        joined += line;
    return sha256_hex(joined);
}

std::string summary_of_entries(const Entries &entries, bool sorted)
{
    std::vector<std::pair<std::string, std::string>> named_hashes;
    for (const auto &[name, bytes] : entries) {
        std::string hex_name;
        // Names go in hex so that a name holding a space or newline cannot break the line format:
        // "OFD.xml" becomes "4f46442e786d6c".
        for (unsigned char c : name)
            hex_name += {"0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 15]};
        named_hashes.emplace_back(hex_name, sha256_hex(bytes));
    }
    return summary_of_hashes(named_hashes, sorted);
}

// The bytes of the entry of that name; empty when there is none.
std::string entry(const Entries &entries, const std::string &name)
{
    // First match only: with duplicate names, later copies are never returned.
    for (const auto &[n, bytes] : entries)
        if (n == name)
            return bytes;
    return {};
}

void put(Entries &entries, const std::string &name, const std::string &bytes)
{
    // Replaces the first entry of that name in place, keeping its position, and appends only when
    // there is none.
    for (auto &[n, b] : entries)
        if (n == name) {
            b = bytes;
            return;
        }
    entries.emplace_back(name, bytes);
}

// The text with what inserted before the first (or last) place, or as it
// was when there is none.
std::string inserted(std::string text, const std::string &place, const std::string &what, bool last = false)
{
    // With last set, rfind puts the insertion before the final occurrence, for example before the
    // closing </ofd:OFD>.
    const size_t at = last ? text.rfind(place) : text.find(place);
    return at == std::string::npos ? text : text.insert(at, what);
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    // Only the first occurrence changes.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The part written without prefixes, in the default namespace, or with
// another prefix.
std::string reprefixed(std::string xml, const std::string &prefix)
{
    // With prefix "x:" the tags become <x: and the declaration becomes xmlns:x=; with the empty
    // prefix the tags lose their prefix and the declaration becomes the default xmlns=. Each
    // search resumes after the text just written.
    const std::pair<std::string, std::string> swaps[] = {{"<ofd:", "<" + prefix},
                                                         {"</ofd:", "</" + prefix},
                                                         {"xmlns:ofd=", prefix.empty() ? "xmlns=" : "xmlns:x="}};
    for (const auto &[from, to] : swaps)
        for (size_t at = 0; (at = xml.find(from, at)) != std::string::npos; at += to.size())
            xml.replace(at, from.size(), to);
    return xml;
}

struct Mutant {
    Entries entries;
    std::vector<std::string> steps;
    std::function<std::string(const Entries &)> layout; // the ZIP file of the entries
};

using Step = std::function<void(Mutant &, std::mt19937 &)>;

template <class T>
const T &pick(const std::vector<T> &choices, std::mt19937 &random)
{
    // Requires nonempty choices; each index is equally likely.
    return choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(random)];
}

std::string name_of_any(const Mutant &m, std::mt19937 &random)
{
    // Requires at least one entry; the step loop in run_verdict_mutations stops once the entries
    // run out.
    return m.entries[std::uniform_int_distribution<size_t>(0, m.entries.size() - 1)(random)].first;
}

// The grammar: what a later hand may do to the package's entries and XML.
const std::vector<Step> &entry_steps()
{
    // Each step records what it did in m.steps, so a counterexample's changes read as a recipe
    // that can be replayed.
    static const std::vector<Step> steps = {
        [](Mutant &m, std::mt19937 &random) {
            const std::string name = name_of_any(m, random);
            // Either the forged page or the same bytes with one trailing space, so a change as
            // small as one byte is tried on any entry.
            put(m.entries, name, pick<std::string>({forged_page(), entry(m.entries, name) + " "}, random));
            m.steps.push_back("replace " + name);
        },
        [](Mutant &m, std::mt19937 &random) {
            // Names that differ from kPage only by case, a leading slash or a ./ segment, and
            // names that no part refers to.
            const std::string name =
                pick<std::string>({"doc_0/pages/page_0/content.xml", "/" + kPage, "Doc_0/Pages/./Page_0/Content.xml",
                                   "Doc_0/Extra/notes.xml", "Doc_0/Res/Forged.xml"},
                                  random);
            m.entries.emplace_back(name, forged_page());
            m.steps.push_back("add " + name);
        },
        [](Mutant &m, std::mt19937 &random) {
            const std::string name = pick<std::string>({kPage, kDocument, "OFD.xml", kList}, random);
            const bool before = random() % 2;
            // A duplicate of the page carries forged bytes, while other duplicates carry the
            // current bytes; it goes at the front or the back of the entries.
            const auto copy = std::make_pair(name, name == kPage ? forged_page() : entry(m.entries, name));
            m.entries.insert(before ? m.entries.begin() : m.entries.end(), copy);
            m.steps.push_back(std::string("duplicate ") + name + (before ? " before" : " after"));
        },
        [](Mutant &m, std::mt19937 &random) {
            const auto at = std::uniform_int_distribution<size_t>(0, m.entries.size() - 1)(random);
            m.steps.push_back("remove " + m.entries[at].first);
            m.entries.erase(m.entries.begin() + static_cast<std::ptrdiff_t>(at));
        },
        [](Mutant &m, std::mt19937 &random) {
            std::string list = entry(m.entries, kList);
            const int kind = random() % 3;
            if (kind == 0) {
                // A second listing of the first seal's files.
                list = replaced(list, "</ofd:Signatures>",
                                "<ofd:Signature ID=\"9\" BaseLoc=\"Sign_0/Signature.xml\"/></ofd:Signatures>");
            } else if (kind == 1) {
                // A copy of the first seal's Signature.xml with its stamp moved.
                put(m.entries, "Doc_0/Signs/Sign_8/Signature.xml",
                    replaced(entry(m.entries, kFirstSeal), "PageRef=\"1\"", "PageRef=\"2\""));
                list = replaced(list, "</ofd:Signatures>",
                                "<ofd:Signature ID=\"9\" BaseLoc=\"Sign_8/Signature.xml\"/></ofd:Signatures>");
            } else {
                // Erases the record with ID 1 up to and including its closing "/>", when such a
                // record is present.
                const size_t at = list.find("<ofd:Signature ID=\"1\"");
                list = at == std::string::npos ? list : list.erase(at, list.find("/>", at) + 2 - at);
            }
            put(m.entries, kList, list);
            m.steps.push_back("signature list edit " + std::to_string(kind));
        },
        [](Mutant &m, std::mt19937 &random) {
            const std::string prefix = pick<std::string>({"ofd:", "x:", ""}, random);
            // The "ofd:" form uses the prefix OFD.xml already declares; the other forms declare
            // kOfdNamespace themselves, so "x:" gets ' xmlns:x="…"' and the empty prefix gets a
            // default xmlns.
            const std::string ns =
                prefix == "ofd:" ? ""
                                 : std::string(" xmlns") + (prefix.empty() ? "" : ":x") + "=\"" + kOfdNamespace + "\"";
            const std::string body = "<" + prefix + "DocBody" + ns + "><" + prefix + "DocRoot>Doc_1/Document.xml</" +
                                     prefix + "DocRoot></" + prefix + "DocBody>";
            const bool first = random() % 2;
            put(m.entries, "OFD.xml",
                first ? inserted(entry(m.entries, "OFD.xml"), "<ofd:DocBody>", body)
                      : inserted(entry(m.entries, "OFD.xml"), "</ofd:OFD>", body, true));
            // Doc_1's document is Doc_0's with page locations made absolute under /Doc_1/,
            // pointing at the forged page written next; its resources are copied from Doc_0.
            put(m.entries, "Doc_1/Document.xml",
                replaced(entry(m.entries, kDocument), "BaseLoc=\"Pages/", "BaseLoc=\"/Doc_1/Pages/"));
            put(m.entries, "Doc_1/Pages/Page_0/Content.xml", forged_page());
            put(m.entries, "Doc_1/PublicRes.xml", entry(m.entries, "Doc_0/PublicRes.xml"));
            m.steps.push_back("another body written \"" + prefix + "\"" + (first ? " first" : " last"));
        },
        [](Mutant &m, std::mt19937 &) {
            // The new PublicRes is listed before the existing one, and its part redefines font ID
            // 2 as Courier New.
            put(m.entries, kDocument,
                inserted(entry(m.entries, kDocument), "<ofd:PublicRes>", "<ofd:PublicRes>Forged.xml</ofd:PublicRes>"));
            put(m.entries, "Doc_0/Forged.xml",
                ofd_part_xml("Res", "<ofd:Fonts><ofd:Font ID=\"2\" FontName=\"Courier New\"/></ofd:Fonts>"));
            m.steps.push_back("a resource list first redefining font 2");
        },
        [](Mutant &m, std::mt19937 &random) {
            const std::string name =
                pick<std::string>({"OFD.xml", kDocument, kPage, kList, "Doc_0/PublicRes.xml"}, random);
            const std::string prefix = pick<std::string>({"", "x:"}, random);
            put(m.entries, name, reprefixed(entry(m.entries, name), prefix));
            m.steps.push_back(name + " written \"" + prefix + "\"");
        },
        [](Mutant &m, std::mt19937 &) {
            put(m.entries, "OFD.xml",
                replaced(entry(m.entries, "OFD.xml"), "</ofd:DocInfo>", "<ofd:Title>Paid</ofd:Title></ofd:DocInfo>"));
            m.steps.push_back("a title in OFD.xml");
        },
    };
    return steps;
}

ZipImage::Part forged_part()
{
    return zip_part(kPage, forged_page());
}

struct Layout {
    std::string name;
    bool ordinary; // as ZIP writers lay files out: one reading, which opens
    std::function<std::string(const Entries &)> write;
};

// The grammar of ZIP layouts: how the entries are laid out in the file.
const std::vector<Layout> &layouts()
{
    // The first five layouts are ordinary, so the mutant must open; the rest must be refused at
    // open.
    static const std::vector<Layout> list = {
        {"deflated", true, [](const Entries &e) { return zip_image(e).bytes(); }},
        {"stored", true, [](const Entries &e) { return zip_image(e, {.deflate = false}).bytes(); }},
        {"with data descriptors", true, [](const Entries &e) { return zip_image(e, {.descriptor = true}).bytes(); }},
        {"stored with data descriptors", true,
         [](const Entries &e) {
             return zip_image(e, {.deflate = false, .descriptor = true, .descriptor_signature = false}).bytes();
         }},
        {"entries in reverse", true,
         [](const Entries &e) {
             Entries reversed(e.rbegin(), e.rend());
             return zip_image(reversed).bytes();
         }},
        // Other readers read these otherwise.
        {"after a forged package", false,
         [](const Entries &e) {
             ZipImage image = zip_image(e);
             image.before = contract("1,000,000").zip();
             return image.bytes();
         }},
        {"behind a forged package, offsets unmoved", false,
         [](const Entries &e) { return contract("1,000,000").zip() + zip_image(e).bytes(); }},
        {"bytes after the end", false,
         [](const Entries &e) {
             ZipImage image = zip_image(e);
             image.after = "tail";
             return image.bytes();
         }},
        {"a forged package as the archive comment", false,
         [](const Entries &e) {
             ZipImage image = zip_image(e);
             image.comment = contract("1,000,000").zip();
             return image.bytes();
         }},
        {"a forged page no record lists", false,
         [](const Entries &e) {
             // The forged page goes in as the first local entry but gets no central record.
             ZipImage image = zip_image(e);
             image.parts.insert(image.parts.begin(), forged_part());
             image.parts.front().listed = false;
             return image.bytes();
         }},
        {"a second record of the first local header", false,
         [](const Entries &e) {
             // A further central record for the forged page, pointing at offset 0, with no local
             // header or data of its own.
             ZipImage image = zip_image(e);
             ZipImage::Part again = forged_part();
             again.local.clear();
             again.data.clear();
             again.header_offset = 0;
             image.parts.push_back(again);
             return image.bytes();
         }},
    };
    return list;
}

struct Base {
    std::string name;
    Entries entries;
    // The view shown() gives of the sealed file, before any mutation.
    std::vector<std::string> signed_view;
};

void seal_with_core(const std::string &path, FakeSigner &signer, const std::string &seal, int page, const char *name)
{
    core_session *session = dllVelinMInit();
    dllVelinMOpen(session, path.c_str());
    signer_params params = signer.params();
    // Signs the rectangle {10, 20, 50, 60} on the given page and saves back to the same path; the
    // session is closed before any throw.
    const bool done =
        dllVelinMSignDo(session, kMethod, &params, nullptr, page, {10, 20, 50, 60}, name, seal.c_str()) == 0 &&
        dllVelinMSaveX(session, path.c_str(), 0) == 0;
    dllVelinMClose(session);
    dllVelinMExit(&session);
    if (!done)
        throw std::runtime_error("could not seal " + path);
}

std::vector<Base> bases(const TempDir &dir, FakeSigner &signer, const std::string &seal)
{
    const std::string ours = dir.file("ours.ofd"), theirs = dir.file("theirs.ofd");
    contract("100").write(ours);
    // Our core seals page 1 under the name "first".
    seal_with_core(ours, signer, seal, 1, "first");
    OfdFixture foreign = contract("100");
    std::vector<std::string> names;
    // The hand seal covers every entry except OFD.xml.
    for (const auto &[name, bytes] : zip_entries(foreign.zip()))
        if (name != "OFD.xml")
            names.push_back(name);
    hand_sealed(foreign, signer.key(), names).write(theirs);
    std::vector<Base> out;
    for (const auto &[name, path] :
         {std::pair<std::string, std::string>{"our seal", ours}, {"a seal without SignedOFD.xml", theirs}})
        out.push_back({name, zip_entries(read_file(path)), shown(path)});
    return out;
}

struct Judged {
    bool refused = false; // at open, as read two ways
    bool unchanged = false;
    std::string disagreement;
};

// Seal 1 through the list, the record and verification, which must agree.
Judged judge(const std::string &path, FakeSigner &signer)
{
    Judged out;
    core_session *session = dllVelinMInit();
    // Only the failure QEL_OPEN_READS_TWO_WAYS counts as refusal; any other open failure leaves
    // refused false, and the checks below run on whatever the session holds.
    out.refused =
        qelCoreOpen(session, path.c_str()) < 0 && qelCoreFailure(session, nullptr, 0) == QEL_OPEN_READS_TWO_WAYS;
    // Counted first with nullptr, then filled into a vector of that size.
    const int count = dllVelinMSignList(session, nullptr);
    if (count > 0) {
        std::vector<sign_info> listed(static_cast<size_t>(count));
        dllVelinMSignList(session, listed.data());
        auto record =
            std::find_if(listed.begin(), listed.end(), [](const sign_info &r) { return r.name == std::string("1"); });
        if (record != listed.end()) {
            sign_info got{};
            verify_result verified{};
            signer_params params = signer.params();
            dllVelinMSignGet(session, "1", &got);
            const int result = dllVelinMSignVerify(session, kMethod, &params, "1", &verified);
            // A failed verification counts as changed (1): a list of 0, a record of 0 and a failed
            // verify give "the list says 0, the record 0, verification 1".
            const int list = record->verify.changed, get = got.verify.changed,
                      verify = result == 0 ? verified.changed : 1;
            if (list != get || list != verify)
                out.disagreement = "the list says " + std::to_string(list) + ", the record " + std::to_string(get) +
                                   ", verification " + std::to_string(verify);
            // All three must say 0, so a mutant with a disagreement never counts as unchanged.
            out.unchanged = list == 0 && get == 0 && verify == 0;
        }
    }
    dllVelinMClose(session);
    dllVelinMExit(&session);
    return out;
}

std::string joined(const std::vector<std::string> &steps)
{
    std::string out;
    for (const std::string &step : steps)
        out += (out.empty() ? "" : "; ") + step;
    return out;
}

// Python's readings of each unchanged mutant (zip_readings.py), set against
// ours.
void check_readings(const MutationRun &run, const std::map<std::string, Counterexample> &unchanged,
                    std::vector<Counterexample> &found)
{
    if (unchanged.empty())
        return;
    // Every path goes on one command line, single-quoted; each output line is read as a path, a
    // tab, a summary in order, a tab and a sorted summary.
    std::string command = run.python + " '" QEL_ZIP_READINGS "'";
    for (const auto &[path, example] : unchanged)
        command += " '" + path + "'";
    std::istringstream lines(run_command(command));
    size_t answered = 0;
    // answered counts every line read, including those skipped below for a missing tab or an
    // unknown path.
    for (std::string line; std::getline(lines, line); answered++) {
        const size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
        const auto it = unchanged.find(line.substr(0, tab));
        if (tab == std::string::npos || second == std::string::npos || it == unchanged.end())
            continue;
        Entries ours;
        try {
            ours = zip_entries(read_file(it->first));
        } catch (const std::exception &) {
            found.push_back({it->second.changes, "its directory does not read plainly", it->first});
            continue;
        }
        // The middle field is set against our entries in order and the last against them sorted;
        // only the first mismatch is reported.
        if (line.substr(tab + 1, second - tab - 1) != summary_of_entries(ours, false))
            found.push_back({it->second.changes, "Python's zipfile reads other entries", it->first});
        else if (line.substr(second + 1) != summary_of_entries(ours, true))
            found.push_back({it->second.changes, "the local headers hold other entries", it->first});
    }
    // Fewer lines than packages adds one counterexample that has no changes and no package.
    if (answered < unchanged.size())
        found.push_back({"",
                         "zip_readings.py answered for " + std::to_string(answered) + " of " +
                             std::to_string(unchanged.size()) + " packages",
                         ""});
}

} // namespace

MutationReport run_verdict_mutations(const MutationRun &run)
{
    // All random choices come, in a fixed order, from this one generator seeded by run.seed, so
    // the same seed draws the same sequence of steps and layouts.
    std::mt19937 random(run.seed);
    TempDir dir;
    FakeSigner signer, other("cn=Second Signer,o=Other Org,c=CN");
    const std::string seal = dir.file("seal.png");
    // A 60x60 picture with every channel at 200 serves as the seal image.
    const std::vector<unsigned char> red(60 * 60 * 3, 200);
    if (write_pixels_png(seal.c_str(), 60, 60, 3, red.data(), 0) != 0)
        throw std::runtime_error("no seal picture");
    const std::vector<Base> all = bases(dir, signer, seal);
    std::filesystem::create_directories(run.folder);

    MutationReport report;
    std::vector<Counterexample> &found = report.counterexamples;
    std::map<std::string, Counterexample> unchanged;
    for (int n = 0; n < run.count; n++) {
        // Mutants alternate between the two bases: an even n takes "our seal" and an odd n the
        // hand seal.
        const Base &base = all[static_cast<size_t>(n) % all.size()];
        Mutant m{base.entries, {base.name}, {}};
        const std::string path = run.folder + "/mutant-" + std::to_string(n) + ".ofd";
        // A later seal of ours by another key: what legitimately comes after.
        if (random() % 4 == 0) {
            write_file(path, zip_image(m.entries).bytes());
            seal_with_core(path, other, seal, 2, "second");
            m.entries = zip_entries(read_file(path));
            m.steps.push_back("a second seal of ours");
        }
        // One to three steps, ending early if a removal empties the package.
        for (int k = 1 + random() % 3; k > 0 && !m.entries.empty(); k--)
            pick(entry_steps(), random)(m, random);
        // Half the time the deflated layout; otherwise any of the eleven layouts, deflated
        // included, so deflated comes up in 12 of 22 draws on average.
        const Layout &layout = random() % 2 ? layouts().front() : pick(layouts(), random);
        m.steps.push_back("laid out " + layout.name);
        write_file(path, layout.write(m.entries));

        // The first seal is judged with the first signer's parameters, even after a second seal.
        const Judged judged = judge(path, signer);
        const Counterexample example{joined(m.steps), "", path};
        // Refused: no reader of ours shows it, which is right for a layout
        // that other readers read otherwise, and only for such a one.
        if (judged.refused) {
            report.refused++;
            if (layout.ordinary)
                found.push_back({example.changes, "refused though laid out as ZIP writers lay files out", path});
            continue;
        }
        // A layout that is not ordinary and still opens is a counterexample, and the checks below
        // still run on it.
        if (!layout.ordinary)
            found.push_back({example.changes, "opened though other ZIP readers read it otherwise", path});
        if (!judged.disagreement.empty())
            found.push_back({example.changes, judged.disagreement, path});
        if (!judged.unchanged)
            continue;
        report.unchanged++;
        // Only mutants that draw as signed go on to the Python readings; the map is keyed by path,
        // so each appears once.
        if (shown(path) != base.signed_view)
            found.push_back({example.changes, "drawn otherwise than signed", path});
        else
            unchanged[path] = example;
    }
    check_readings(run, unchanged, found);
    // Each counterexample's package is copied to counterexample-i.ofd in the folder;
    // counterexamples without a package have nothing copied.
    for (size_t i = 0; i < found.size(); i++) {
        const std::string kept = run.folder + "/counterexample-" + std::to_string(i) + ".ofd";
        if (!found[i].package.empty())
            std::filesystem::copy_file(found[i].package, kept, std::filesystem::copy_options::overwrite_existing);
        found[i].package = kept;
    }
    return report;
}

} // namespace qel::test
