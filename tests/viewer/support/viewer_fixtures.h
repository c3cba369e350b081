// Documents for the viewer's tests and benchmarks: hand-written PDFs whose
// text maps to chosen characters, encrypted PDFs, and a handle that closes
// itself.
#pragma once

#include "viewer/include/VelinDLL.h"
#include "fake_host.h"
#include "tests/support/sm2_key.h"

#include <array>
#include <string>
#include <vector>

namespace qel::test {

// A PDF of the objects (numbered from 1; the first is the catalog) with a
// classic cross-reference table.
std::string hand_pdf(const std::vector<std::string> &objects);

// One page of width x height points showing each line in 10-point Courier,
// line i with its baseline at height - 20 - 12 i from x = 20. Its
// characters map to Unicode as themselves except "@" (U+1F600, beyond the
// Basic Multilingual Plane) and "~" (U+0007, a control character).
std::string text_lines_pdf(const std::vector<std::string> &lines, float width = 595, float height = 842);

// A page of hand_pages_pdf: its /MediaBox and /Rotate, lines of text as
// text_lines_pdf writes them (from the box's top left), annotation
// dictionaries, each written as an object of its own with /P added
// ("{page:N}" in them becomes a reference to page index N), and content
// operators drawn after the text.
struct HandPage {
    std::array<float, 4> media = {0, 0, 595, 842};
    int rotate = 0;
    std::vector<std::string> lines;
    std::vector<std::string> annots;
    std::string drawing;
};

// Without an AcroForm, with an empty one, or with one whose /Fields lists
// every annotation that has a /FT.
enum class Form { None, Empty, Fields };

std::string hand_pages_pdf(const std::vector<HandPage> &pages, Form form = Form::Fields);

// A stream object with its /Length.
std::string pdf_stream(const std::string &data);

// The PDF rewritten encrypted with AES 128 and the passwords.
Bytes encrypted_pdf(const Bytes &pdf, const std::string &user_password, const std::string &owner_password);

// Writes the PDF's bytes to the path; returns the path.
std::string write_pdf(const std::string &path, const Bytes &pdf);

// Width and height of the PNG file at path, from its header.
std::pair<int, int> png_size(const std::string &path);

// A handle made by VelinDllInit and closed and freed at the end.
class Session {
public:
    explicit Session(const char *application = "ViewerTest");
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    viewer_session *get() const { return handle_; }
    operator viewer_session *() const { return handle_; }

private:
    viewer_session *handle_;
};

} // namespace qel::test
