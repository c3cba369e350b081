// The document core as our own programs call it: a document session owned
// by one object (closed and ended with it), every path and name in UTF-8
// (the core's own entry set takes paths as they are; other texts are
// converted to its ANSI charset here and nowhere else), and the document's
// kind and a save's outcome as the core tells them. The core's handle stays
// reachable for the calls that take no text.
#ifndef QEL_COREFACE_CORE_DOCUMENT_H
#define QEL_COREFACE_CORE_DOCUMENT_H

#include "core/include/qel_core.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::coreface {

// Other kinds are opened and drawn, never saved.
enum class DocumentKind { none = QEL_KIND_NONE, pdf = QEL_KIND_PDF, ofd = QEL_KIND_OFD, other = QEL_KIND_OTHER };

enum class SaveResult {
	saved,
	failed,      // the path and the open document stay as they were
	not_saveable // no document, or a kind the core does not save
};

enum class SaveHow {
	incremental, // a PDF appends to its file
	whole,       // written anew
	in_place,    // incrementally into the document's own file, which must still be the one opened
};

// Why an open or a save failed: a cause of qel_save.h and its words;
// QEL_SAVED and none after one that did not fail.
struct Failure {
	int cause = QEL_SAVED;
	std::string words;
};

// A record the core lists, its name in UTF-8.
template <class Record>
struct Named {
	std::string name;
	Record record;
};

class CoreDocument
{
public:
	CoreDocument();
	~CoreDocument();
	CoreDocument(CoreDocument &&other) noexcept;
	CoreDocument &operator=(CoreDocument &&other) noexcept;
	CoreDocument(const CoreDocument &) = delete;
	CoreDocument &operator=(const CoreDocument &) = delete;

	// A session was made.
	explicit operator bool() const { return session_ != nullptr; }
	core_session *get() const { return session_; }

	// The page count of the document opened in place of the present one;
	// -1 when none opened (failure() says why).
	int open(const std::filesystem::path &path);
	int open(std::span<const unsigned char> pdf);
	int page_count() const;
	DocumentKind kind() const { return kind_; }
	// The whole file as the document now reads; none without one.
	std::vector<unsigned char> bytes() const;
	// Whether a seal can be added (see dllVelinMCanDoSign): 1 now, 0 after a
	// whole save, below 0 never.
	int signability() const;

	// The core writes a complete file beside the path, renames it over the
	// path and reopens it.
	SaveResult save(const std::filesystem::path &path, SaveHow how = SaveHow::incremental);
	// Why the last open or save failed.
	Failure failure() const;

	// The core's sign call through the signing block, on one page (first ==
	// last) or across pages, with the seal picture; its result as the core
	// gives it, -2 for a text the ANSI charset cannot hold.
	int sign(const signer_params &signer, const std::filesystem::path &seal_image, int first_page, int last_page,
		velinm_rect rect, std::string_view field);
	velinm_rect seal_box(const std::filesystem::path &seal_image, int page, int x, int y) const;

	// The core's count of signature fields; below 0 without any.
	int signature_count() const;
	std::vector<Named<sign_info>> signatures() const;
	// The named field's record with its verification texts; none when there
	// is no such field.
	std::optional<sign_info> signature(std::string_view name) const;
	// The core's results; -4 (no such field) for a name the ANSI charset
	// cannot hold.
	int verify(const char *method, const signer_params *signer, std::string_view name, verify_result &out) const;
	int clear_signature(std::string_view name);
	// The stored signature bytes as the field holds them; none without.
	std::vector<unsigned char> signature_data(std::string_view name) const;

	// The core's count of stamps.
	int image_count() const;
	std::vector<Named<image_info>> images() const;
	int add_image(int page, velinm_rect rect, std::string_view name, std::span<const unsigned char> picture);
	// The picture file centred on x, y of page space.
	int add_image(int page, int x, int y, std::string_view name, const std::filesystem::path &picture);
	int delete_image(int page, std::string_view name);

	// A grey copy of every page as a PDF at the path; its page count.
	int grey_copy(int dpi, const std::filesystem::path &path) const;
	// The page (from 1) drawn at dpi as PNG bytes; none when not drawn.
	std::vector<unsigned char> page_png(int page, int dpi) const;
	// Page units of the page to pixels of its image at dpi; the zero
	// rectangle without a page.
	velinm_rect page_pixels(int page, velinm_rect rect, int dpi) const;

private:
	void end();

	core_session *session_ = nullptr;
	DocumentKind kind_ = DocumentKind::none;
};

// The lines of text (UTF-8) drawn as a PNG (see dllVelinMText2Image); none
// when nothing was drawn or the ANSI charset cannot hold the text.
std::optional<std::vector<unsigned char>> text_image(std::string_view text, int size, int colour, int x,
	int line_height, int width, int height, int dpi);

struct PictureInfo {
	int width;
	int height;
	int x_resolution; // 0 when the picture declares none
};

// The picture's size as the core decodes it; none when it cannot.
std::optional<PictureInfo> picture_info(std::span<const unsigned char> picture);

// The picture as a PNG at the path with the key colour transparent.
bool write_alpha_png(std::span<const unsigned char> picture, int colour_key, const std::filesystem::path &path);

} // namespace qel::coreface

#endif
