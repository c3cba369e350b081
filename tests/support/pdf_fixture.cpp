#include "pdf_fixture.h"

#include "pdf_fixture_writer.h"

#include <cstdlib>
#include <stdexcept>

namespace qel::test {

Bytes make_pdf(const std::vector<PdfPage> &pages)
{
    std::vector<fixture_page> specs;
    for (const PdfPage &page : pages)
        specs.push_back({page.width, page.height, page.rotate, page.text.c_str()});
    size_t length = 0;
    unsigned char *bytes = write_fixture_pdf(specs.data(), static_cast<int>(specs.size()), &length);
    if (!bytes)
        throw std::runtime_error("could not write the fixture PDF");
    Bytes out(bytes, bytes + length);
    std::free(bytes);
    return out;
}

} // namespace qel::test
