// libVelinDLL.so and libdllVelinM.so in one process: each keeps its own
// MuPDF to itself, and both open the same documents.
#include "viewer/include/VelinDLL.h"
#include "core/include/dllVelinM.h"
#include "tests/viewer/support/fake_host.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/support/viewer_fixtures.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace qel::test {
namespace {

TEST(ViewerLibrary, SharesAProcessWithTheHeadlessLibrary)
{
    TempDir dir;
    const std::string path = dir.file("text.pdf");
    write_file(path, text_lines_pdf({"both libraries"}));

    core_session *core = dllVelinMInit();
    ASSERT_NE(core, nullptr);
    dllVelinMOpen(core, path.c_str());
    viewer_session *viewer = VelinDllInit("LibraryTest");
    ASSERT_NE(viewer, nullptr);
    VelinDllOpen(viewer, nullptr, path.c_str());

    EXPECT_EQ(dllVelinMPageCount(core), 1);
    EXPECT_EQ(VelinDllPageCount(viewer), 1);
    Canvas canvas(800, 600);
    EXPECT_EQ(VelinDllRender(viewer, canvas.get(), 0), 0);

    VelinDllClose(viewer);
    EXPECT_EQ(VelinDllExit(&viewer), 0);
    dllVelinMClose(core);
    EXPECT_EQ(dllVelinMExit(&core), 0);
}

// Asks the dynamic loader about each library as it is already loaded in this test process. None of
// the listed names may be found from its handle.
TEST(ViewerLibrary, MuPdfStaysInsideEachLibrary)
{
    for (const char *library : {VIEWER_LIBRARY, CORE_LIBRARY}) {
        // With RTLD_NOLOAD, dlopen loads nothing and returns null unless the library is already
        // mapped, so a null handle fails before any symbol lookup.
        void *handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr) << library;
        // dlsym on a library handle also searches that library's dependencies, so a null result
        // means neither the library nor anything it pulls in exports the name.
        EXPECT_EQ(dlsym(handle, "fz_new_context_imp"), nullptr) << library;
        EXPECT_EQ(dlsym(handle, "pdf_open_document"), nullptr) << library;
        EXPECT_EQ(dlsym(handle, "viewer_open"), nullptr) << library;
        // Drops the reference that the successful dlopen added.
        dlclose(handle);
    }
}

} // namespace
} // namespace qel::test
