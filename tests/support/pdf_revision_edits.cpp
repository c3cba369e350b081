/*
 * Builds test revisions of a PDF in one of two ways: by running a MuPDF script through mutool, or
 * by appending text byte for byte. mutool_update and mutool_print write the input PDF and a script
 * (the shared prologue plus the caller's code) into a fresh TempDir and run mutool there. Only
 * mutool_update adds the epilogue that saves an incremental update, and then it reads the output
 * back. The other functions treat the file as text: they append objects, a classic xref section
 * and a trailer; they rewrite the last /ByteRange placeholder and fill its /Contents gap; or they
 * read offsets back for checks.
 */
#include "pdf_revision_edits.h"

#include "child_process.h"
#include "temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

namespace qel::test {
namespace {

// Prepended to every script. It opens the file named by the first script argument, makes sure the
// catalog has an AcroForm, and defines the helpers. widget() pushes each new field onto both
// /Fields and page 0's /Annots, creating /Annots when it is missing. signature() fills /Contents
// with room copies of one character (64 by default) and writes a ByteRange of wide numbers, so
// close_byte_range has width to rewrite in place.
const char kPrologue[] = R"JS(
var doc = new PDFDocument(scriptArgs[0]);
var root = doc.getTrailer().Root;
if (!root.AcroForm)
    root.AcroForm = { Fields: [] };
var form = root.AcroForm;
function field(name) {
    var fields = form.Fields;
    for (var i = 0; i < fields.length; i++)
        if (fields[i].T.asString() == name)
            return fields[i];
    throw new Error("no field " + name);
}
function page(n) { return doc.findPage(n); }
function stream(text, dict) {
    var bytes = new Buffer();
    bytes.write(text);
    return doc.addStream(bytes, dict || {});
}
function widget(name, rect, value) {
    var w = doc.addObject({ Type: "Annot", Subtype: "Widget", FT: "Sig", F: 4, T: "(" + name + ")", Rect: rect,
        P: page(0), AP: { N: stream("0 g 0 0 200 50 re f", { Type: "XObject", Subtype: "Form", BBox: [0, 0, 200, 50] }) } });
    if (value)
        w.V = value;
    form.Fields.push(w);
    if (!page(0).Annots)
        page(0).Annots = [];
    page(0).Annots.push(w);
    return w;
}
function signature(type, subfilter, room) {
    var contents = "";
    for (var i = 0; i < (room || 64); i++)
        contents += "\u0101";
    return doc.addObject({ Type: type, Filter: "Adobe.PPKLite", SubFilter: subfilter,
        ByteRange: [0, 99999999, 99999999, 99999999], Contents: doc.newString(contents), M: "(D:20261215000000Z)" });
}
)JS";

// Appended only by mutool_update. It saves to the second script argument as an incremental update,
// so the output is the input plus one revision.
const char kEpilogue[] = "\ndoc.save(scriptArgs[1], \"incremental\");\n";

// Byte-for-byte copy, so every offset into the string is also an offset into the PDF.
std::string text_of(const Bytes &pdf)
{
    return std::string(pdf.begin(), pdf.end());
}

// Reads the integer after the last occurrence of key, so in a file with several updates it reports
// the newest value. strtoll skips leading whitespace, so "startxref\n1234" yields 1234. Throws
// when key is absent.
long long last_number_after(const std::string &text, const std::string &key)
{
    size_t at = text.rfind(key);
    if (at == std::string::npos)
        throw std::runtime_error("no " + key + " in the file");
    return std::strtoll(text.c_str() + at + key.size(), nullptr, 10);
}

ProgramRun run_script(const TempDir &dir, const Bytes &pdf, const std::string &script)
{
    write_file(dir.file("in.pdf"), text_of(pdf));
    write_file(dir.file("edit.js"), kPrologue + script);
    ProgramRun run =
        run_program({"/usr/bin/mutool", "run", dir.file("edit.js"), dir.file("in.pdf"), dir.file("out.pdf")});
    if (run.status != 0)
        throw std::runtime_error("mutool run failed: " + run.output);
    return run;
}

} // namespace

Bytes mutool_update(const Bytes &pdf, const std::string &script)
{
    TempDir dir;
    run_script(dir, pdf, script + kEpilogue);
    // out.pdf must be read here, before dir's destructor removes the folder.
    std::string out = read_file(dir.file("out.pdf"));
    return Bytes(out.begin(), out.end());
}

std::string mutool_print(const Bytes &pdf, const std::string &script)
{
    TempDir dir;
    // Without the epilogue nothing is saved; only what the script printed is returned.
    return run_script(dir, pdf, script).output;
}

// The new trailer copies the newest /Root reference and raises /Size to cover every object number
// used. /Prev defaults to the last startxref value.
Bytes append_raw_update(const Bytes &pdf, const RawUpdate &update)
{
    const std::string text = text_of(pdf);
    const size_t root = text.rfind("/Root ");
    if (root == std::string::npos)
        throw std::runtime_error("no trailer to append to");
    // Takes the text from "/Root " up to the first R after it, e.g. "/Root 1 0 R", so the new
    // trailer names the same catalog.
    const std::string root_ref = text.substr(root, text.find('R', root + 5) + 1 - root);
    long long size = last_number_after(text, "/Size ");
    const long long prev = update.prev >= 0 ? update.prev : last_number_after(text, "startxref");

    std::string tail = "\n";
    std::map<int, long long> offsets;
    for (const RawObject &object : update.objects) {
        // The offset this object's header will have once tail is appended: the original length
        // plus what tail holds so far, starting with its leading newline.
        const long long at = static_cast<long long>(text.size() + tail.size());
        // An empty body writes nothing but can still be listed, pointing at wherever the next text
        // lands or at listed_at.
        if (!object.body.empty())
            tail += std::to_string(object.num) + " 0 obj\n" + object.body + "\nendobj\n";
        // std::map sorts by object number, so subsections come out ascending. A duplicate number
        // keeps only the last offset.
        if (object.listed)
            offsets[object.num] = object.listed_at >= 0 ? object.listed_at : at;
        // For example, /Size 10 plus an object numbered 12 gives /Size 13.
        size = std::max<long long>(size, object.num + 1);
    }
    const long long xref = static_cast<long long>(text.size() + tail.size());
    // After the free entry for object 0, each in-use object gets its own one-entry subsection, so
    // the numbers need not be contiguous.
    tail += "xref\n0 1\n0000000000 65535 f \n";
    for (const auto &[num, offset] : offsets) {
        char entry[40];
        // For example, num 12 at offset 5031 gives "12 1\n0000005031 00000 n \n".
        std::snprintf(entry, sizeof entry, "%d 1\n%010lld 00000 n \n", num, offset);
        tail += entry;
    }
    // update.trailer goes in verbatim after /Prev. startxref points at the "xref" keyword, whose
    // offset was taken before it was appended.
    tail += "trailer\n<< /Size " + std::to_string(size) + " " + root_ref + " /Prev " + std::to_string(prev) + " " +
            update.trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    Bytes out = pdf;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::vector<long long> startxref_offsets(const Bytes &pdf)
{
    const std::string text = text_of(pdf);
    std::vector<long long> offsets;
    // Every occurrence counts, in file order, including any inside object data. The number is
    // parsed after the 9-character keyword.
    for (size_t at = text.find("startxref"); at != std::string::npos; at = text.find("startxref", at + 1))
        offsets.push_back(std::strtoll(text.c_str() + at + 9, nullptr, 10));
    return offsets;
}

// Rewrites the last /ByteRange array in place so that it covers everything except the first <...>
// string after the /Contents that follows it. The new array is padded with spaces to the old
// width, so no later byte moves.
Bytes close_byte_range(const Bytes &pdf)
{
    std::string text = text_of(pdf);
    const size_t key = text.rfind("/ByteRange");
    const size_t open = text.find('[', key);
    const size_t close = text.find(']', open);
    const size_t contents = text.find("/Contents", close);
    const size_t gap_start = text.find('<', contents);
    const size_t gap_end = text.find('>', gap_start) + 1;
    if (key == std::string::npos || close == std::string::npos || gap_start == std::string::npos)
        throw std::runtime_error("no signature placeholder to close");
    // gap_start is the offset of '<' and gap_end the offset just past '>'. For example, a
    // 10000-byte file with '<' at 5000 and '>' at 5130 gives [0 5000 5131 4869].
    std::string ranges = "[0 " + std::to_string(gap_start) + " " + std::to_string(gap_end) + " " +
                         std::to_string(text.size() - gap_end) + "]";
    const size_t width = close + 1 - open;
    // Throws instead of growing the array, since a longer array would shift the gap it describes.
    if (ranges.size() > width)
        throw std::runtime_error("the /ByteRange placeholder is too short");
    ranges.append(width - ranges.size(), ' ');
    text.replace(open, width, ranges);
    return Bytes(text.begin(), text.end());
}

Bytes close_and_sign(const Bytes &pdf, const std::function<Bytes(const Bytes &signed_bytes)> &sign)
{
    Bytes closed = close_byte_range(pdf);
    const std::string text = text_of(closed);
    long long range[4];
    // Reads the closed ranges back; the signed bytes are the first range followed by the second,
    // which together skip the gap.
    if (std::sscanf(text.c_str() + text.rfind("/ByteRange"), "/ByteRange [ %lld %lld %lld %lld", &range[0], &range[1],
                    &range[2], &range[3]) != 4)
        throw std::runtime_error("no byte range to sign");
    Bytes signed_bytes(closed.begin(), closed.begin() + range[1]);
    signed_bytes.insert(signed_bytes.end(), closed.begin() + range[2], closed.begin() + range[2] + range[3]);
    const std::string hex = to_hex(sign(signed_bytes));
    // The gap's range[2] - range[1] bytes include '<' and '>', so the hex may use all but those
    // two.
    if (static_cast<long long>(hex.size()) > range[2] - range[1] - 2)
        throw std::runtime_error("the signature does not fit its /Contents");
    // The hex is written right after '<', over the start of the placeholder; any bytes after it
    // stay as they were.
    std::copy(hex.begin(), hex.end(), closed.begin() + range[1] + 1);
    return closed;
}

std::vector<std::pair<int, long long>> section_entries(const Bytes &pdf, long long offset)
{
    const std::string text = text_of(pdf);
    std::vector<std::pair<int, long long>> entries;
    // "xref" must start exactly at offset, or the call throws.
    size_t at = text.find("xref", static_cast<size_t>(offset));
    if (at != static_cast<size_t>(offset))
        throw std::runtime_error("no cross-reference table at the offset");
    const char *p = text.c_str() + at + 4;
    // Parses "start count" subsection headers and count entries under each, until a header no
    // longer parses as a number, e.g. at "trailer".
    for (;;) {
        char *next = nullptr;
        long start = std::strtol(p, &next, 10);
        if (next == p)
            break;
        long count = std::strtol(next, &next, 10);
        p = next;
        for (long i = 0; i < count; ++i) {
            long long entry_offset = std::strtoll(p, &next, 10);
            // Skips the generation number. Only entries whose type letter is 'n' are kept,
            // numbered start + i.
            std::strtol(next, &next, 10);
            while (*next == ' ')
                ++next;
            if (*next == 'n')
                entries.emplace_back(static_cast<int>(start + i), entry_offset);
            // Steps past the type letter; the next strtol skips the line-end whitespace.
            p = next + 1;
        }
    }
    return entries;
}

} // namespace qel::test
