// libFuzzer target: one frame through the document service's dispatch, as a
// peer would send it, on a fresh connection that holds a small PDF, with the
// document core behind it. The text "@doc" in a frame stands for that
// document's file identifier, so the commands that need one reach the core.
// The client program, the transfer folder and the only allowed root do not
// exist: no signing job starts and no file is read or written by path. No
// key is ever present, and the key commands do not wait for one.
#include "services/docservice/Commands.h"
#include "services/docservice/JobLaunch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <span>
#include <string_view>

using namespace qel::docservice;
using namespace std::chrono_literals;

namespace {

DocServiceSettings FuzzSettings()
{
    DocServiceSettings settings;
    settings.program_dir = "/nonexistent";
    settings.transfer_dir = "/nonexistent";
    settings.allowed_roots = {"/nonexistent"};
    settings.seal_image_dir = "/nonexistent";
    return settings;
}

constexpr std::string_view page_pdf = "%PDF-1.4\n"
                                      "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                                      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
                                      "trailer<</Root 1 0 R>>\n%%EOF\n";

std::string with_file_id(std::string frame, const std::string &id)
{
    for (size_t at = frame.find("@doc"); at != std::string::npos; at = frame.find("@doc", at + id.size()))
        frame.replace(at, 4, id);
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const DocServiceSettings settings = FuzzSettings();
    static JobLauncher jobs(JobSettings{settings.client_program(), "/nonexistent", "", "", ":0", "/nonexistent"});
    static qel::services::KeyTable keys(key_push_text);
    static ServiceContext context{settings,
                                  nullptr,
                                  nullptr,
                                  &jobs,
                                  &keys,
                                  8800,
                                  [](std::shared_ptr<const std::string> text, const Recipients &) {
                                      return text->empty() ? 0 : 1;
                                  },
                                  {0ms, 0ms}};
    static Dispatcher dispatcher = document_dispatcher(context, document_service_commands());
    ConnState connection;
    qel::coreface::CoreDocument document;
    document.open(std::span<const unsigned char>(reinterpret_cast<const unsigned char *>(page_pdf.data()),
                                                 page_pdf.size()));
    const std::string id = connection.attach_document(std::move(document), {});
    // Without a loop the key commands wait for nothing: every frame is answered at once.
    dispatcher.dispatch(with_file_id(std::string(reinterpret_cast<const char *>(data), size), id), connection,
                        [](std::optional<std::string>) {});
    return 0;
}
