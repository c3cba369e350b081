/*
 * Turns the test-side PdfSpec, PdfField and PdfEdit values into the plain structs of the C fixture
 * writer, whose pointers borrow the callers' strings and vectors for one call, and turns each
 * malloc'd result into Bytes through take. Three builders write PDF syntax themselves: a file with
 * a cross-reference stream, an incremental update that appends one object, and a large file
 * streamed to disk.
 */
#include "pdf_fixture.h"

#include "pdf_fixture_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace qel::test {

namespace {

// Takes ownership of the malloc'd buffer from the C side: copies it into Bytes and frees it. A
// null buffer means the C call failed and becomes an exception carrying what.
Bytes take(unsigned char *bytes, size_t length, const char *what)
{
    if (!bytes)
        throw std::runtime_error(what);
    Bytes out(bytes, bytes + length);
    std::free(bytes);
    return out;
}

fixture_field to_fixture(const PdfField &field)
{
    // Empty lock strings become null so the C side can tell an absent lock from an empty name.
    return {field.name.c_str(),
            field.page,
            field.x0,
            field.y0,
            field.x1,
            field.y1,
            field.text,
            field.kids_cycle,
            field.lock_action.empty() ? nullptr : field.lock_action.c_str(),
            field.lock_field.empty() ? nullptr : field.lock_field.c_str(),
            field.certify};
}

} // namespace

Bytes make_pdf(const std::vector<PdfPage> &pages)
{
    return make_pdf(PdfSpec{pages, {}});
}

Bytes make_pdf(const PdfSpec &spec)
{
    std::vector<fixture_page> pages;
    std::vector<std::vector<const char *>> lines;
    std::vector<std::vector<fixture_annotation>> annotations;
    // Reserving keeps the outer vectors from reallocating while the page structs hold pointers
    // into their elements.
    lines.reserve(spec.pages.size());
    annotations.reserve(spec.pages.size());
    for (const PdfPage &page : spec.pages) {
        // Checked before anything is written, since only one count, line_count, goes with both
        // arrays.
        if (page.lines.size() != page.line_ys.size())
            throw std::invalid_argument("every fixture line needs its baseline");
        std::vector<const char *> &page_lines = lines.emplace_back();
        for (const std::string &line : page.lines)
            page_lines.push_back(line.c_str());
        std::vector<fixture_annotation> &page_annotations = annotations.emplace_back();
        for (const auto &[subtype, title] : page.annotations)
            page_annotations.push_back({subtype.c_str(), title.c_str()});
        fixture_page out{};
        out.width = page.width;
        out.height = page.height;
        out.rotate = page.rotate;
        out.text = page.text.empty() ? nullptr : page.text.c_str();
        out.cropped = page.cropped;
        out.lines = page_lines.data();
        out.line_ys = page.line_ys.data();
        out.line_count = static_cast<int>(page_lines.size());
        out.picture = page.picture;
        out.annotations = page_annotations.data();
        out.annotation_count = static_cast<int>(page_annotations.size());
        pages.push_back(out);
    }
    std::vector<fixture_field> fields;
    for (const PdfField &field : spec.fields)
        fields.push_back(to_fixture(field));
    size_t length = 0;
    // pages and fields point into spec, lines and annotations, which must outlive this call.
    unsigned char *bytes = write_fixture_pdf_with_form(pages.data(), static_cast<int>(pages.size()), fields.data(),
                                                       static_cast<int>(fields.size()), &length);
    return take(bytes, length, "could not write the fixture PDF");
}

PageSize page_size(const std::string &path, int page)
{
    PageSize size;
    if (fixture_page_size(path.c_str(), page, &size.count, &size.width, &size.height) != 0)
        throw std::runtime_error("could not read the page size of " + path);
    return size;
}

int field_flags(const Bytes &pdf, const std::string &name)
{
    return fixture_field_flags(pdf.data(), pdf.size(), name.c_str());
}

Bytes make_xref_stream_pdf()
{
    const char *objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
    };
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < 3; ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    offsets.push_back(xref);
    // Entries of /W [1 4 2]: the free head, then objects 1 to 4 in use.
    std::string entries(7, '\0');
    // The free head has type 0, and the generation 0xffff sits in its last two bytes.
    entries[5] = '\xff';
    entries[6] = '\xff';
    for (size_t offset : offsets) {
        std::string entry(7, '\0');
        // Type 1 marks an object in use, the offset is written big-endian in 4 bytes, and the
        // generation is 0. The first object follows "%PDF-1.7\n" at offset 9, which gives the
        // bytes 01 00 00 00 09 00 00.
        entry[0] = 1;
        for (int k = 0; k < 4; ++k)
            entry[1 + k] = static_cast<char>(offset >> (8 * (3 - k)));
        entries += entry;
    }
    // Five entries of 7 bytes give a /Length of 35; /Size 5 covers objects 0 to 4, and the stream
    // has no filter.
    pdf += "4 0 obj\n<< /Type /XRef /Size 5 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(entries.size()) +
           " >>\nstream\n" + entries + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Bytes(pdf.begin(), pdf.end());
}

Bytes append_increment(const Bytes &pdf, int contents_page)
{
    fixture_edit edit{};
    // A negative page asks for the language edit instead of a page contents edit; no page is
    // resaved.
    edit.language = contents_page < 0;
    edit.contents_page = contents_page;
    edit.resave_page = -1;
    size_t length = 0;
    unsigned char *bytes = append_fixture_edit(pdf.data(), pdf.size(), &edit, &length);
    return take(bytes, length, "could not append an increment");
}

Bytes append_edit(const Bytes &pdf, const PdfEdit &edit)
{
    fixture_edit fixture{};
    fixture.contents_page = -1;
    fixture.info_title = edit.info_title.empty() ? nullptr : edit.info_title.c_str();
    fixture.field = edit.field.empty() ? nullptr : edit.field.c_str();
    fixture.value = edit.value.c_str();
    fixture.resave_page = edit.resave_page;
    fixture.dangling_contents = edit.dangling_contents;
    fixture.stray_widget = edit.stray_widget;
    size_t length = 0;
    unsigned char *bytes = append_fixture_edit(pdf.data(), pdf.size(), &fixture, &length);
    return take(bytes, length, "could not append the edit");
}

Bytes encrypt_pdf(const Bytes &pdf, PdfCipher cipher, const std::string &user_password,
                  const std::string &owner_password)
{
    size_t length = 0;
    // The cast keeps the enumerator's number, so PdfCipher and fixture_cipher must give their
    // ciphers the same values.
    unsigned char *bytes = encrypt_fixture_pdf(pdf.data(), pdf.size(), static_cast<fixture_cipher>(cipher),
                                               user_password.c_str(), owner_password.c_str(), &length);
    return take(bytes, length, "could not encrypt the fixture PDF");
}

Bytes linearize_pdf(const Bytes &pdf)
{
    size_t length = 0;
    unsigned char *bytes = linearize_fixture_pdf(pdf.data(), pdf.size(), &length);
    return take(bytes, length, "could not linearize the fixture PDF");
}

Bytes append_field_first(const Bytes &pdf, const PdfField &field)
{
    size_t length = 0;
    fixture_field fixture = to_fixture(field);
    unsigned char *bytes = append_fixture_field_first(pdf.data(), pdf.size(), &fixture, &length);
    return take(bytes, length, "could not append the field");
}

// Appends object num and a matching incremental update by hand. The previous xref offset comes
// from the last startxref, and the root from the last /Root.
Bytes append_object(const Bytes &pdf, int num, const std::string &body)
{
    const std::string text(pdf.begin(), pdf.end());
    const size_t startxref = text.rfind("startxref");
    const size_t root = text.rfind("/Root ");
    if (startxref == std::string::npos || root == std::string::npos)
        throw std::runtime_error("no trailer to append to");
    // strtol skips the line break after startxref and reads the offset of the previous
    // cross-reference.
    const long prev = std::strtol(text.c_str() + startxref + std::strlen("startxref"), nullptr, 10);
    const size_t root_end = text.find('R', root + std::strlen("/Root"));
    // Runs from "/Root " through the next R, such as "/Root 1 0 R", and is copied into the new
    // trailer.
    const std::string root_ref = text.substr(root, root_end + 1 - root);
    std::string update = "\n";
    // Counts the leading newline: appended to a 1000-byte file, the object starts at 1001.
    const size_t object = text.size() + update.size();
    update += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    const size_t xref = text.size() + update.size();
    char entry[21];
    // Each xref entry is 20 bytes: a 10-digit offset, a space, a 5-digit generation, a space, n, a
    // space and a newline. The 21st byte holds snprintf's NUL.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object);
    // /Size is num + 1, so num must be the highest object number for the trailer to cover every
    // object.
    update += "xref\n" + std::to_string(num) + " 1\n" + entry + "trailer\n<< /Size " + std::to_string(num + 1) + " " +
              root_ref + " /Prev " + std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    Bytes out = pdf;
    out.insert(out.end(), update.begin(), update.end());
    return out;
}

std::array<unsigned char, 3> render_pixel(const Bytes &pdf, int page, int x, int y)
{
    std::array<unsigned char, 3> rgb{};
    if (fixture_pixel(pdf.data(), pdf.size(), page, x, y, rgb.data()) != 0)
        throw std::runtime_error("could not render the fixture page");
    return rgb;
}

void write_png(const std::string &path, int width, int height, std::array<unsigned char, 3> rgb, int alpha)
{
    if (write_fixture_png(path.c_str(), width, height, rgb.data(), alpha) != 0)
        throw std::runtime_error("could not write the fixture PNG");
}

// Writes a one-page PDF whose object 4, which no page references, holds payload bytes. The stream
// is written in 1 MiB chunks so the file need not fit in memory.
void write_large_pdf(const std::string &path, size_t payload)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<long> offsets;
    auto object = [&](const std::string &text) {
        // The offset is taken before writing, and the object number is the count after the push,
        // so the objects are numbered 1, 2 and 3 in order.
        offsets.push_back(static_cast<long>(out.tellp()));
        out << offsets.size() << " 0 obj\n" << text << "\nendobj\n";
    };
    out << "%PDF-1.7\n";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    offsets.push_back(static_cast<long>(out.tellp()));
    out << "4 0 obj\n<< /Length " << payload << " >>\nstream\n";
    std::string chunk(1 << 20, '\0');
    for (size_t i = 0; i < payload; i += chunk.size()) {
        size_t length = std::min(chunk.size(), payload - i);
        // Each byte depends only on its position in the stream, so equal payloads give equal files
        // whatever the chunk size.
        for (size_t k = 0; k < length; ++k)
            chunk[k] = static_cast<char>((i + k) * 2654435761u >> 13);
        out.write(chunk.data(), static_cast<std::streamsize>(length));
    }
    out << "\nendstream\nendobj\n";
    long xref = static_cast<long>(out.tellp());
    out << "xref\n0 " << offsets.size() + 1 << "\n0000000000 65535 f \n";
    for (long offset : offsets) {
        char line[21];
        std::snprintf(line, sizeof line, "%010ld 00000 n \n", offset);
        out << line;
    }
    out << "trailer\n<< /Size " << offsets.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    // A failed open also leaves the stream failed, so flush reports it as well as any write error.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace qel::test
