/*
 * Writes PDF files as plain text for the viewer tests. hand_pdf numbers the given objects from 1,
 * records each one's byte offset and appends a matching cross-reference table and trailer.
 * hand_pages_pdf composes the catalog, page tree, font, CMap, form and per-page objects and passes
 * them to hand_pdf. The remaining helpers encrypt or save fixture bytes, read a PNG's dimensions,
 * and wrap a viewer handle that is closed and released on scope exit.
 */
#include "viewer_fixtures.h"

#include "viewer_fixture_writer.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qel::test {

std::string hand_pdf(const std::vector<std::string> &objects)
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); i++) {
        // The offset is taken before the "N 0 obj" header is appended, so it points at that header
        // as the table requires.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // Entry 0 is the free head of the list, so the table has one more row than there are objects.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        // Each row is exactly 20 bytes: ten digits, a space, five zeros, a space, "n", a space and
        // a newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    // /Root 1 0 R requires the first object given to be the catalog.
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
}

namespace {

std::string stream(const std::string &data)
{
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string pdf_string(const std::string &text)
{
    std::string out = "(";
    for (char c : text) {
        // Escapes the three characters that would end or break a literal string, so "a(b" becomes
        // "(a\(b)".
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

const char *kToUnicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                         "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
                         "1 begincodespacerange <00> <FF> endcodespacerange\n"
                         "2 beginbfrange <20> <3F> <0020> <41> <7D> <0041> endbfrange\n"
                         "2 beginbfchar <40> <D83DDE00> <7E> <0007> endbfchar\n"
                         "endcmap CMapName currentdict /CMap defineresource pop end end";

} // namespace

std::string pdf_stream(const std::string &data)
{
    return stream(data);
}

std::string hand_pages_pdf(const std::vector<HandPage> &pages, Form form)
{
    // Objects 1 to 5 are fixed. Page p is object 6 + 2p and its content stream is 7 + 2p, so the
    // second page is 8 0 R. Annotations are appended after all page pairs.
    const int first_page = 6;
    auto page_ref = [&](size_t index) { return std::to_string(first_page + 2 * index) + " 0 R"; };
    std::vector<std::string> objects(first_page - 1 + 2 * pages.size());
    std::vector<std::string> kids, fields;
    for (size_t p = 0; p < pages.size(); p++) {
        const HandPage &page = pages[p];
        std::string content = "BT /F1 10 Tf\n", annots;
        char op[160];
        for (size_t i = 0; i < page.lines.size(); i++) {
            // Lines start 20 units in from the left and 20 below the top of the media box, each
            // one 12 units lower than the one before.
            std::snprintf(op, sizeof op, "1 0 0 1 %.2f %.2f Tm ", page.media[0] + 20, page.media[3] - 20 - 12.0f * i);
            content += op + pdf_string(page.lines[i]) + " Tj\n";
        }
        content += "ET\n" + page.drawing;
        for (std::string annot : page.annots) {
            // Each "{page:N}" placeholder becomes a reference to page index N, so "{page:1}" turns
            // into "8 0 R".
            for (size_t at; (at = annot.find("{page:")) != std::string::npos;) {
                size_t end = annot.find('}', at);
                annot.replace(at, end + 1 - at, page_ref(std::stoul(annot.substr(at + 6, end - at - 6))));
            }
            // The annotation is cut at its last ">>" and closed again with a /P entry naming its
            // page. Its object number is the vector's new size.
            objects.push_back(annot.substr(0, annot.rfind(">>")) + " /P " + page_ref(p) + " >>");
            annots += " " + std::to_string(objects.size()) + " 0 R";
            // Any annotation that mentions /FT is listed in /Fields, which is written only for
            // Form::Fields.
            if (annot.find("/FT") != std::string::npos)
                fields.push_back(std::to_string(objects.size()) + " 0 R");
        }
        std::snprintf(op, sizeof op, "[%g %g %g %g]", page.media[0], page.media[1], page.media[2], page.media[3]);
        objects[first_page - 1 + 2 * p] = std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + op +
                                          (page.rotate ? " /Rotate " + std::to_string(page.rotate) : "") +
                                          " /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                                          std::to_string(first_page + 1 + 2 * p) + " 0 R" +
                                          (annots.empty() ? "" : " /Annots [" + annots + " ]") + " >>";
        objects[first_page + 2 * p] = stream(content);
        kids.push_back(page_ref(p));
    }
    std::string kid_list, field_list;
    for (const std::string &kid : kids)
        kid_list += kid + " ";
    for (const std::string &field : fields)
        field_list += field + " ";
    // Object 5 is always written, but the catalog refers to it only when a form is requested.
    objects[0] = std::string("<< /Type /Catalog /Pages 2 0 R") + (form == Form::None ? "" : " /AcroForm 5 0 R") + " >>";
    objects[1] = "<< /Type /Pages /Kids [" + kid_list + "] /Count " + std::to_string(pages.size()) + " >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /ToUnicode 4 0 R >>";
    objects[3] = stream(kToUnicode);
    objects[4] = form == Form::Fields ? "<< /Fields [" + field_list + "] >>" : "<< >>";
    return hand_pdf(objects);
}

std::string text_lines_pdf(const std::vector<std::string> &lines, float width, float height)
{
    return hand_pages_pdf({HandPage{{0, 0, width, height}, 0, lines, {}, ""}}, Form::None);
}

Bytes encrypted_pdf(const Bytes &pdf, const std::string &user_password, const std::string &owner_password)
{
    return encrypt_pdf(pdf, PdfCipher::Aes128, user_password, owner_password);
}

std::string write_pdf(const std::string &path, const Bytes &pdf)
{
    write_file(path, std::string(pdf.begin(), pdf.end()));
    return path;
}

std::pair<int, int> png_size(const std::string &path)
{
    const std::string png = read_file(path);
    // The width and height are the big-endian words at offsets 16 and 20, inside the IHDR chunk
    // that follows the 8-byte signature.
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0)
        throw std::runtime_error(path + " is no PNG");
    auto be32 = [&](size_t at) {
        return static_cast<int>(static_cast<unsigned char>(png[at]) << 24 |
                                static_cast<unsigned char>(png[at + 1]) << 16 |
                                static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]));
    };
    return {be32(16), be32(20)};
}

Session::Session(const char *application) : handle_(VelinDllInit(application))
{
    if (!handle_)
        throw std::runtime_error("VelinDllInit failed");
}

Session::~Session()
{
    // Closes the document before Exit frees the handle and sets handle_ to null.
    VelinDllClose(handle_);
    VelinDllExit(&handle_);
}

} // namespace qel::test
