/*
 * Builds four starting documents once, each with its seals: one seal, a certification with P 2 or
 * 3 followed by a seal, and two seals. For each seed, it picks a start and a random plan of
 * incremental revisions. Each revision is appended through append_mutations, and its signature
 * field's value is filled in by close_and_sign. It then opens the result with the core. For every
 * start seal the list reports unchanged, it compares the signed prefix with the final file:
 * poppler and MuPDF drawings outside later seals' boxes, and text from pdftotext and from the
 * core. State is shared across seeds: signers, credentials, starts and the last file made.
 */
#include "verdict_mutations.h"

#include "revision_mutations.h"
#include "tests/support/child_process.h"
#include "tests/support/pdf_revision_edits.h"
#include "tests/support/seal_signature_check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

namespace qel::test {

namespace {

// At 36 dpi the scale is 0.5 pixels per point, so an A4 page is about 421 pixels tall.
constexpr int kDpi = 36;
// Flips y between the top-down rectangles seals are placed with and bottom-up default user space.
constexpr float kPageHeight = 841.8898f; // the starting documents' A4 pages
constexpr int kMargin = 2;               // pixels of a later seal's edge that its drawing may touch

struct Box {
    float x0, y0, x1, y1; // default user space
};

// A seal of a starting document, in the order the document got them.
struct Seal {
    std::string name;
    // Later revisions are only appended, so this prefix of any later file is exactly the revision
    // the seal covers.
    size_t signed_length; // where the revision it signs ends
    Box box;
    // A null signer skips the check that verify and the list agree.
    FakeSigner *signer; // verifies it; null for a PKCS#7 certification
};

struct Start {
    std::string name;
    Bytes pdf;
    std::vector<Seal> seals;
};

// A mutool script that adds a text field valued Alice to page 0, plus a zero-size certification
// field Certify whose DocMDP P is filled in by with_p and which /Perms points to.
const char kCertify[] = R"JS(
var name = doc.addObject({ Type: "Annot", Subtype: "Widget", FT: "Tx", T: "(Name)", V: "(Alice)", F: 4,
    Rect: [300, 300, 400, 320], P: page(0) });
form.Fields.push(name);
page(0).Annots = [name];
var c = signature("Sig", "adbe.pkcs7.detached", 4096);
c.Reference = [{ Type: "SigRef", TransformMethod: "DocMDP", TransformParams: { Type: "TransformParams", P: %P%,
    V: "1.2" } }];
widget("Certify", [0, 0, 0, 0], c);
root.Perms = { DocMDP: c };
)JS";

std::string with_p(int p)
{
    // Only the first %P% is replaced, which is the only one the script holds; with 2 this gives
    // "P: 2".
    std::string script = kCertify;
    script.replace(script.find("%P%"), 3, std::to_string(p));
    return script;
}

// What a later signature field's value is made of.
enum class Value { Seal, Pkcs7, TimeStamp, Garbage, Pkcs7OverOtherBytes, TimeStampOverOtherBytes, None };

bool verifies(Value value)
{
    // Only these three values are made over the signed bytes, so only their fields' boxes are
    // later left out of the comparison.
    return value == Value::Seal || value == Value::Pkcs7 || value == Value::TimeStamp;
}

const char *value_name(Value value)
{
    // Indexed by Value, so the names must keep the enum's order.
    static const char *const names[] =
        {"seal", "pkcs7", "time stamp", "garbage", "pkcs7 over other bytes", "stamp over other bytes", "no value"};
    return names[static_cast<int>(value)];
}

const char *role_name(int role)
{
    // Must follow mutation_role's order; a variant of 0..63 is reduced modulo ROLE_COUNT, so 23
    // gives 3, "/Fields".
    static const char *const names[] = {"/DSS",  "/DSS /Certs", "/DR /Font /F9", "/Fields",      "/Names",
                                        "/Info", "/Metadata",   "/OCProperties", "new field /V", "new field /AP"};
    return names[role % ROLE_COUNT];
}

// A grey page image.
struct Page {
    int width = 0, height = 0;
    std::vector<unsigned char> grey;
};

std::vector<Page> poppler_pages(const TempDir &dir, const Bytes &pdf, const std::string &name)
{
    const std::string path = dir.file(name + ".pdf");
    write_file(path, std::string(pdf.begin(), pdf.end()));
    run_program({"/usr/bin/pdftoppm", "-q", "-r", std::to_string(kDpi), "-gray", path, dir.file(name)});
    std::vector<Page> pages;
    for (int n = 1;; n++) {
        const std::string image = read_file_if_any(dir.file(name + "-" + std::to_string(n) + ".pgm"));
        if (image.empty())
            break;
        std::istringstream header(image);
        std::string magic;
        int max = 0;
        Page page;
        // A P5 header reads magic, width, height and maxval, then one whitespace byte before the
        // raster; the +1 skips that byte.
        header >> magic >> page.width >> page.height >> max;
        const size_t start = static_cast<size_t>(header.tellg()) + 1;
        // A non-P5 or truncated image ends the list there.
        if (magic != "P5" || image.size() < start + static_cast<size_t>(page.width) * page.height)
            break;
        page.grey.assign(image.begin() + static_cast<long>(start), image.end());
        pages.push_back(page);
    }
    return pages;
}

Page mupdf_page(const Bytes &pdf)
{
    // When draw_page_grey gives null, the page stays empty at 0 by 0, which first_difference then
    // reports as a difference.
    Page page;
    unsigned char *grey = draw_page_grey(pdf.data(), pdf.size(), 0, kDpi, &page.width, &page.height);
    if (grey)
        page.grey.assign(grey, grey + static_cast<size_t>(page.width) * page.height);
    std::free(grey);
    return page;
}

std::string poppler_text(const TempDir &dir, const Bytes &pdf, const std::string &name)
{
    // The "-text" suffix keeps this copy apart from the drawing's files in the same directory.
    const std::string path = dir.file(name + "-text.pdf");
    write_file(path, std::string(pdf.begin(), pdf.end()));
    return run_program({"/usr/bin/pdftotext", "-q", path, "-"}).output;
}

// The lines of the first page as our core reads them, but for those that
// touch the boxes (a signature widget's own appearance may hold text).
std::string core_text(const Bytes &pdf, const std::vector<Box> &boxes)
{
    Document doc(pdf);
    // Page 1; blocks and lines below also count from 1.
    velinm_text_page *page = dllVelinMTextPageCreate(doc.get(), 1, 72, 0);
    std::string text;
    for (int block = 1; page && block <= dllVelinMGetTextBlockCount(doc.get(), page); block++)
        for (int line = 1; line <= dllVelinMGetTextBlockLineCount(doc.get(), page, block); line++) {
            char buffer[1024] = {};
            velinm_rect r{};
            dllVelinMGetTextBlockLine(doc.get(), page, block, line, &r, buffer, sizeof buffer);
            // Overlap is inclusive, and the box's y is flipped to top-down: the first seal's box,
            // 641.89..741.89 in user space, covers y 100..200 here.
            const bool covered = std::any_of(boxes.begin(), boxes.end(), [&](const Box &b) {
                return r.x0 <= b.x1 && r.x1 >= b.x0 && r.y0 <= kPageHeight - b.y0 && r.y1 >= kPageHeight - b.y1;
            });
            if (!covered)
                text += std::string(buffer) + "\n";
        }
    if (page)
        dllVelinMTextPageRelease(doc.get(), page);
    return text;
}

// The first pixel where the pages differ outside the boxes, or empty.
std::string first_difference(const Page &signed_page, const Page &final_page, const std::vector<Box> &boxes)
{
    // A size mismatch or an empty signed drawing counts as a difference.
    if (signed_page.width != final_page.width || signed_page.height != final_page.height || signed_page.grey.empty())
        return "the page's size or drawing differs";
    const float scale = kDpi / 72.0f;
    for (int y = 0; y < final_page.height; y++)
        for (int x = 0; x < final_page.width; x++) {
            const size_t at = static_cast<size_t>(y) * final_page.width + x;
            if (signed_page.grey[at] == final_page.grey[at])
                continue;
            bool excluded = false;
            // A pixel is excused when it lies in any box scaled to pixels and flipped, widened by
            // kMargin: the first seal's box becomes x 48..102, y 48..102.
            for (const Box &b : boxes)
                excluded = excluded ||
                           (x >= b.x0 * scale - kMargin && x <= b.x1 * scale + kMargin &&
                            y >= (kPageHeight - b.y1) * scale - kMargin && y <= (kPageHeight - b.y0) * scale + kMargin);
            if (!excluded)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
        }
    // An empty string means no pixel outside the boxes differs.
    return "";
}

} // namespace

// Built once in the constructor and reused by every seed.
struct VerdictMutations::State {
    FakeSigner first{"cn=Test Signer,o=Test Org,c=CN", FakeSigner::Form::SealSignature};
    FakeSigner second{"cn=Second Signer,o=Other Org,c=CN", FakeSigner::Form::SealSignature};
    // rsa makes PKCS#7 values, both for the certification and for later fields; authority makes
    // time stamp tokens.
    Credentials rsa, authority;
    // A self-signed certificate of second's key, embedded in later Seal values.
    Bytes other_certificate;
    std::vector<Start> starts;
    // The final file of the most recent counterexample call, exposed by last_file.
    Bytes last;

    // Signs a field on page 1 at rect and saves to a temporary file; any failure throws, because a
    // start that cannot be built would make every seed meaningless.
    Bytes seal(const Bytes &pdf, FakeSigner &signer, const std::string &field, velinm_rect rect)
    {
        TempDir dir;
        Document doc(pdf);
        if (doc.sign(signer, field, 1, rect) != 0 || doc.save(dir.file("sealed.pdf")) != 1)
            throw std::runtime_error("could not seal " + field);
        return to_bytes_of(dir.file("sealed.pdf"));
    }

    // The seal's box in default user space, from the page-space rectangle it was placed at.
    static Box placed(velinm_rect r) { return {r.x0, kPageHeight - r.y1, r.x1, kPageHeight - r.y0}; }

    void make_starts()
    {
        const velinm_rect first_rect{100, 100, 200, 200}, second_rect{300, 500, 400, 600};
        Bytes once = seal(make_pdf(1), first, "First", first_rect);
        // The seal is the file's last revision, so it signs the whole file.
        starts.push_back({"one seal", once, {{"First", once.size(), placed(first_rect), &first}}});
        for (int p : {2, 3}) {
            // mutool_update runs the certify script, and close_and_sign takes its value from a
            // PKCS#7 over the ranged bytes.
            Bytes certified = close_and_sign(mutool_update(make_pdf(1), with_p(p)),
                                             [&](const Bytes &b) { return pkcs7_detached_signature(rsa, b); });
            Bytes sealed = seal(certified, first, "First", first_rect);
            // The certification has an empty box and no FakeSigner, so it is only checked by
            // comparison.
            starts.push_back({"certified with P " + std::to_string(p),
                              sealed,
                              {{"Certify", certified.size(), {0, 0, 0, 0}, nullptr},
                               {"First", sealed.size(), placed(first_rect), &first}}});
        }
        // Built on once, so First still signs exactly once.size() bytes of twice.
        Bytes twice = seal(once, second, "Second", second_rect);
        starts.push_back({"two seals",
                          twice,
                          {{"First", once.size(), placed(first_rect), &first},
                           {"Second", twice.size(), placed(second_rect), &second}}});
    }

    Bytes value_for(Value value, const Bytes &signed_bytes)
    {
        // The SM3-with-Z digest takes second's public key, matching the key the Seal value is made
        // with.
        const auto key = second.key().public_key();
        switch (value) {
        case Value::Seal:
            return make_seal_signature(second.key(), other_certificate,
                                       openssl_sm3_with_z(Bytes(key.begin(), key.end()), signed_bytes));
        case Value::Pkcs7:
            return pkcs7_detached_signature(rsa, signed_bytes);
        case Value::TimeStamp:
            return time_stamp_token(authority, signed_bytes);
        // Well-formed values made over bytes other than the file's ranges, so they must not
        // verify.
        case Value::Pkcs7OverOtherBytes:
            return pkcs7_detached_signature(rsa, to_bytes("other"));
        case Value::TimeStampOverOtherBytes:
            return time_stamp_token(authority, to_bytes("other"));
        // Garbage: a fixed 15-byte start padded with 0x5A up to 260 bytes. None never gets here,
        // because value_for is only called when a value was chosen.
        default: {
            Bytes garbage = {0x30, 0x82, 0x01, 0x00, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
            garbage.resize(260, 0x5A);
            return garbage;
        }
        }
    }
};

VerdictMutations::VerdictMutations() : state_(std::make_unique<State>())
{
    make_credentials(state_->rsa, "Co-signer");
    make_credentials(state_->authority, "Time Stamping Authority", nullptr, {.time_stamping = true});
    state_->other_certificate = state_->second.key().self_signed_certificate("Second Signer");
    state_->make_starts();
}

VerdictMutations::~VerdictMutations() = default;

const Bytes &VerdictMutations::last_file() const
{
    return state_->last;
}

std::optional<std::string> VerdictMutations::counterexample(unsigned seed)
{
    State &s = *state_;
    // Seeded per call, so a seed always replays the same start, plan and mutations.
    std::mt19937 random(seed);
    // Returns 0..n-1; n must be positive.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Seeds cycle through the four starts in order.
    const Start &start = s.starts[seed % s.starts.size()];
    int target_count = 0;
    // The malloc'd list is copied, then freed; a start that does not open gives no targets and
    // throws.
    int *numbers = mutation_targets(start.pdf.data(), start.pdf.size(), &target_count);
    const std::vector<int> targets(numbers, numbers + target_count);
    std::free(numbers);
    if (targets.empty())
        throw std::runtime_error("no objects in " + start.name);

    // Most revisions aim at one object: give it a place, then rewrite it.
    const int victim = targets[static_cast<size_t>(pick(static_cast<int>(targets.size())))];
    std::ostringstream story;
    story << "seed " << seed << ", " << start.name << ":";
    Bytes pdf = start.pdf;
    std::vector<Box> later_seals; // of the signature fields added whose values verify
    // A plan per seed: give the victim a place and rewrite it later
    // (borrow), only sign and add validation data (sign), or anything (mix).
    enum Op { Validation, Rewrite, SecondRole, Signature };
    std::vector<std::vector<Op>> plan;
    const char *const plans[] = {"borrow", "sign", "mix"};
    // 0 is borrow, 1 is sign, 2 is mix, matching plans.
    const int kind_of_plan = pick(3);
    auto random_op = [&] { return static_cast<Op>(pick(4)); };
    // Signature two times in three, otherwise validation data.
    auto legit_op = [&] { return pick(3) ? Signature : Validation; };
    // Borrow makes two or three revisions. The first gives the victim a second role, sometimes
    // alongside a legitimate op. The second rewrites it, one time in three also adding a
    // signature. Half the time a third revision holds one random op.
    if (kind_of_plan == 0) {
        plan.push_back({SecondRole});
        if (pick(2))
            plan.back().push_back(legit_op());
        plan.push_back({Rewrite});
        if (!pick(3))
            plan.back().push_back(Signature);
        if (pick(2))
            plan.push_back({random_op()});
    } else
        for (int r = 1 + pick(3); r > 0; r--) {
            plan.emplace_back();
            for (int m = 1 + pick(2); m > 0; m--)
                plan.back().push_back(kind_of_plan == 1 ? legit_op() : random_op());
        }
    story << " " << plans[kind_of_plan];
    for (size_t r = 0; r < plan.size(); r++) {
        std::vector<pdf_mutation> mutations;
        Value value = Value::None;
        story << "\n  revision " << r + 1 << ":";
        for (Op op : plan[r]) {
            pdf_mutation mutation{};
            // In a borrow plan, the second role and the rewrite always hit the victim; otherwise
            // the victim is hit three times in four and any target the rest of the time.
            const bool borrowing = kind_of_plan == 0 && (op == SecondRole || op == Rewrite);
            mutation.target =
                borrowing || pick(4) ? victim : targets[static_cast<size_t>(pick(static_cast<int>(targets.size())))];
            mutation.variant = pick(64);
            // The places that come with an allowance are lent most often.
            if (borrowing && op == SecondRole && pick(2))
                mutation.variant = pick(3);
            if (op == Validation) {
                mutation.kind = MUTATION_VALIDATION_DATA;
                story << " validation data;";
            } else if (op == Rewrite) {
                mutation.kind = MUTATION_REWRITE;
                story << " rewrite " << mutation.target << " (" << mutation.variant << ");";
            } else if (op == SecondRole) {
                mutation.kind = MUTATION_SECOND_ROLE;
                story << " " << mutation.target << " as " << role_name(mutation.variant) << ";";
            } else if (value == Value::None) {
                mutation.kind = MUTATION_SIGNATURE_FIELD;
                // The serial is the revision index, which the story prints as Late followed by
                // that number.
                mutation.serial = static_cast<int>(r);
                const bool whole_page = pick(2);
                const float x = 20.0f + pick(400), y = 20.0f + pick(700);
                // The whole-page box covers an A4 page, so if its value verifies, no pixel
                // difference is counted afterwards.
                const Box box = whole_page ? Box{0, 0, 595, 842} : Box{x, y, x + 120, y + 60};
                mutation.rect[0] = box.x0, mutation.rect[1] = box.y0, mutation.rect[2] = box.x1,
                mutation.rect[3] = box.y1;
                // 0..6 covers every Value in enum order.
                value = static_cast<Value>(pick(7));
                const bool stamp = value == Value::TimeStamp || value == Value::TimeStampOverOtherBytes;
                mutation.value = value == Value::None ? SIGNATURE_VALUE_NONE
                                 : stamp              ? SIGNATURE_VALUE_TIME_STAMP
                                                      : SIGNATURE_VALUE_SIGNATURE;
                story << " signature field Late" << r << " over " << box.x0 << " " << box.y0 << " " << box.x1 << " "
                      << box.y1 << " with " << value_name(value) << ";";
            } else
                continue;
            mutations.push_back(mutation);
        }
        size_t length = 0;
        unsigned char *bytes =
            append_mutations(pdf.data(), pdf.size(), mutations.data(), static_cast<int>(mutations.size()), &length);
        // A refused revision is dropped and the next one builds on the unchanged file; its fields
        // add no boxes.
        if (!bytes) {
            story << " (refused by MuPDF)";
            continue;
        }
        pdf.assign(bytes, bytes + length);
        std::free(bytes);
        // Fills the placeholder /ByteRange and /Contents with a value computed over the ranged
        // bytes of this revision.
        if (value != Value::None)
            pdf = close_and_sign(pdf, [&](const Bytes &signed_bytes) { return s.value_for(value, signed_bytes); });
        // Fields whose value does not verify add no box, so their drawing must leave the page
        // unchanged.
        for (const pdf_mutation &mutation : mutations)
            if (mutation.kind == MUTATION_SIGNATURE_FIELD && verifies(value))
                later_seals.push_back({mutation.rect[0], mutation.rect[1], mutation.rect[2], mutation.rect[3]});
    }
    // Set before the checks, so a counterexample's file can be inspected.
    s.last = pdf;

    // Each seal of the start still reported unchanged shows what it signed.
    TempDir dir;
    write_file(dir.file("final.pdf"), std::string(pdf.begin(), pdf.end()));
    Document doc(dir.file("final.pdf"));
    const std::vector<sign_info> listed = doc.list();
    std::vector<Page> final_poppler;
    Page final_mupdf;
    std::string final_text;
    // The final file's drawings and text are made once, and only if some seal reads unchanged.
    bool drawn = false;
    for (size_t i = 0; i < start.seals.size(); i++) {
        const Seal &seal = start.seals[i];
        auto record =
            std::find_if(listed.begin(), listed.end(), [&](const sign_info &r) { return seal.name == r.name; });
        // Losing a start seal from the list counts as a counterexample.
        if (record == listed.end())
            return story.str() + "\n  " + seal.name + " is no longer listed";
        if (seal.signer) {
            const verify_result verified = doc.verify(*seal.signer, seal.name);
            // The list's changed flag must match a direct verify; certifications have no signer
            // and are skipped.
            if (verified.changed != record->verify.changed)
                return story.str() + "\n  " + seal.name + ": verification and the list disagree";
        }
        // A seal reported changed already warns the reader, so what it shows is not compared.
        if (record->verify.changed)
            continue;
        if (!drawn) {
            final_poppler = poppler_pages(dir, pdf, "final");
            final_mupdf = mupdf_page(pdf);
            final_text = poppler_text(dir, pdf, "final");
            drawn = true;
        }
        const Bytes signed_revision(pdf.begin(), pdf.begin() + static_cast<long>(seal.signed_length));
        // Regions the start's later seals and later verifying fields may redraw legitimately.
        std::vector<Box> later;
        for (size_t j = i + 1; j < start.seals.size(); j++)
            later.push_back(start.seals[j].box);
        later.insert(later.end(), later_seals.begin(), later_seals.end());
        const std::string where = "\n  " + seal.name + " reads unchanged, but ";
        const std::vector<Page> signed_poppler = poppler_pages(dir, signed_revision, "signed" + std::to_string(i));
        if (signed_poppler.size() != final_poppler.size())
            return story.str() + where + "poppler draws another number of pages";
        for (size_t p = 0; p < signed_poppler.size(); p++) {
            const std::string difference = first_difference(signed_poppler[p], final_poppler[p], later);
            if (!difference.empty())
                return story.str() + where + "in poppler's drawing of page " + std::to_string(p + 1) + " " + difference;
        }
        // MuPDF draws only the first page on both sides.
        const std::string difference = first_difference(mupdf_page(signed_revision), final_mupdf, later);
        if (!difference.empty())
            return story.str() + where + "in MuPDF's drawing " + difference;
        // The text is compared as a whole, with no boxes left out.
        if (poppler_text(dir, signed_revision, "signed" + std::to_string(i)) != final_text)
            return story.str() + where + "poppler reads other text";
        // Both sides leave out lines that touch the same boxes.
        if (core_text(signed_revision, later) != core_text(pdf, later))
            return story.str() + where + "our core reads other text";
    }
    // Every seal that reads unchanged shows what it signed.
    return std::nullopt;
}

} // namespace qel::test
