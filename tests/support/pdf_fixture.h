// Small PDFs written by MuPDF for tests: pages of a given size and /Rotate,
// each with one line of text.
#pragma once

#include "sm2_key.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

struct PdfPage {
    float width = 595.2756f; // A4 in points
    float height = 841.8898f;
    int rotate = 0;
    std::string text = "Hello"; // one line in Helvetica near the top; none when empty
    bool cropped = false;       // a crop box of 100 100 500 700
    // UTF-8 lines in a CJK font, each its own paragraph at x 50 with its
    // baseline line_ys[i] points from the top.
    std::vector<std::string> lines = {};
    std::vector<float> line_ys = {};
    bool picture = false; // a 50 x 50 grey picture at 400, 700
    // (subtype, title) of annotations at 10 10 60 60.
    std::vector<std::pair<std::string, std::string>> annotations = {};
};

Bytes make_pdf(const std::vector<PdfPage> &pages);
inline Bytes make_pdf(int page_count)
{
    return make_pdf(std::vector<PdfPage>(page_count));
}

// A form field with one widget; the rectangle in default user space.
struct PdfField {
    std::string name; // /T bytes as they are
    int page = 0;
    float x0 = 300, y0 = 300, x1 = 400, y1 = 400;
    bool text = false;            // a text field instead of an unsigned signature field
    bool kids_cycle = false;      // the field lists itself as its only kid
    std::string lock_action = ""; // a /Lock with this /Action ("All", "Include", "Exclude"), or none
    std::string lock_field = "";  // the one name of the lock's /Fields
    int certify = 0; // > 0: signed (a placeholder value) as the certification signature with this /DocMDP /P
};

struct PdfSpec {
    std::vector<PdfPage> pages = {PdfPage{}};
    std::vector<PdfField> fields;
};

Bytes make_pdf(const PdfSpec &spec);

// A one-page PDF whose cross-reference table is a stream, written by hand
// (MuPDF 1.21 writes only classic tables).
Bytes make_xref_stream_pdf();

// The PDF with an incremental update appended that sets /Lang of the
// catalog, or with contents_page >= 0 gives that page a new content stream.
Bytes append_increment(const Bytes &pdf, int contents_page = -1);

// What one incremental update changes.
struct PdfEdit {
    std::string info_title = ""; // sets /Title of the document information when not empty
    std::string field = "";      // fills this text field with value (MuPDF draws its appearance)
    std::string value = "";
    int resave_page = -1;      // writes that page's object again as it is
    int dangling_contents = 0; // > 0: page 0's /Contents also names this object number, which no object has
    bool stray_widget = false; // adds to page 0 a widget that looks signed but no form field lists
};
Bytes append_edit(const Bytes &pdf, const PdfEdit &edit);

// The PDF with a hand-written incremental update that defines object num
// as the given text ("<< ... >>" or a whole stream object body).
Bytes append_object(const Bytes &pdf, int num, const std::string &body);

// MuPDF's ciphers, one per revision of the standard security handler (2, 3, 4, 6).
enum class PdfCipher { Rc4_40, Rc4_128, Aes128, Aes256 };

// The PDF rewritten by MuPDF, encrypted with the cipher and passwords.
Bytes encrypt_pdf(const Bytes &pdf, PdfCipher cipher, const std::string &user_password,
                  const std::string &owner_password);

// The PDF rewritten linearized by MuPDF.
Bytes linearize_pdf(const Bytes &pdf);

// The PDF with an incremental update appended that adds the field and puts
// it first in /Fields.
Bytes append_field_first(const Bytes &pdf, const PdfField &field);

// A one-page PDF file carrying an unreferenced stream of payload bytes of
// noise, with a correct cross-reference table: large files without
// MuPDF holding them in memory.
void write_large_pdf(const std::string &path, size_t payload);

// The RGB pixel at (x, y) of a page drawn at 72 dpi, annotations included.
std::array<unsigned char, 3> render_pixel(const Bytes &pdf, int page, int x, int y);

// The page count and the size of page index page of a PDF file.
struct PageSize {
    int count = 0;
    float width = 0, height = 0;
};
PageSize page_size(const std::string &path, int page);

// The /Ff flags of the field with the fully qualified name; -1 when none has it.
int field_flags(const Bytes &pdf, const std::string &name);

// A PNG of one colour; alpha below 255 gives it an alpha channel.
void write_png(const std::string &path, int width, int height, std::array<unsigned char, 3> rgb, int alpha = 255);

} // namespace qel::test
