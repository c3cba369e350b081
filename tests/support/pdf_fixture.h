// Small PDFs written by MuPDF for tests: pages of a given size and /Rotate,
// each with one line of text.
#pragma once

#include "sm2_key.h"

#include <string>
#include <vector>

namespace qel::test {

struct PdfPage {
    float width = 595.2756f; // A4 in points
    float height = 841.8898f;
    int rotate = 0;
    std::string text = "Hello";
};

Bytes make_pdf(const std::vector<PdfPage> &pages);
inline Bytes make_pdf(int page_count) { return make_pdf(std::vector<PdfPage>(page_count)); }

} // namespace qel::test
