/*
 * Wraps one dllVelinM handle in a movable C++ object and turns the C exports' result conventions
 * into vectors, optionals and enums. Texts that arrive as UTF-8 views or paths are converted to
 * ANSI before the call, and a text with no conversion ends the call with that method's own failure
 * value. Results of variable size use the exports' two-call protocol: record lists go through
 * named_records and byte blocks through probed_bytes, while page and text images arrive as
 * malloc'd blocks released with std::free. The handle is made in the constructor and ended by
 * end(), which closes and then exits it; a moved-from object holds a null handle and does nothing
 * on destruction.
 */
#include "CoreDocument.h"

#include "wire/AnsiText.h"
#include "wire/Utf8Text.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace qel::coreface {

namespace {

// Both overloads pass on wire::to_ansi's result; an empty result is each caller's sign to fail.
std::optional<std::string> ansi(std::string_view utf8)
{
	return wire::to_ansi(std::string(utf8).c_str());
}

std::optional<std::string> ansi(const std::filesystem::path &path)
{
	return wire::to_ansi(path.c_str());
}

// Asks list for the count with a null array, then fills an array of that size. The second answer
// is clamped to the first, so a count of 3 followed by an answer of 5 keeps 3 records; each
// record's ANSI name is converted to UTF-8.
template <class Record>
std::vector<Named<Record>> named_records(core_session *session, int (*list)(core_session *, Record *))
{
	const int count = session ? list(session, nullptr) : 0;
	if (count <= 0)
		return {};
	std::vector<Record> records(static_cast<size_t>(count));
	const int listed = std::clamp(list(session, records.data()), 0, count);
	std::vector<Named<Record>> named;
	named.reserve(static_cast<size_t>(listed));
	for (int i = 0; i < listed; i++) {
		const Record &record = records[static_cast<size_t>(i)];
		named.push_back({wire::to_utf8(wire::field_text(record.name)), record});
	}
	return named;
}

// read(out, &length) answers 0 when it read; with a null out it only
// tells the length.
template <class Read>
std::vector<unsigned char> probed_bytes(Read read)
{
	int length = 0;
	// A failed probe or a length of zero gives an empty result.
	if (read(nullptr, &length) != 0 || length <= 0)
		return {};
	std::vector<unsigned char> bytes(static_cast<size_t>(length));
	// The second call may report a smaller length than the first.
	if (read(bytes.data(), &length) != 0)
		return {};
	// The clamp keeps the size within the allocated vector, whatever length the second call
	// reports.
	bytes.resize(static_cast<size_t>(std::clamp(length, 0, static_cast<int>(bytes.size()))));
	return bytes;
}

} // namespace

// dllVelinMInit may answer null; the methods check session_ or rely on the exports answering a
// null handle.
CoreDocument::CoreDocument() : session_(dllVelinMInit()) {}

CoreDocument::~CoreDocument()
{
	end();
}

// The source is left with a null handle and no kind, so its destructor does nothing.
CoreDocument::CoreDocument(CoreDocument &&other) noexcept
	: session_(std::exchange(other.session_, nullptr)), kind_(std::exchange(other.kind_, DocumentKind::none))
{
}

CoreDocument &CoreDocument::operator=(CoreDocument &&other) noexcept
{
	if (this != &other) {
		// The current handle is ended before the other's is taken, so it is not lost.
		end();
		session_ = std::exchange(other.session_, nullptr);
		kind_ = std::exchange(other.kind_, DocumentKind::none);
	}
	return *this;
}

void CoreDocument::end()
{
	if (!session_)
		return;
	// Closed before Exit, which also sets session_ to null through its address.
	dllVelinMClose(session_);
	dllVelinMExit(&session_);
	kind_ = DocumentKind::none;
}

int CoreDocument::open(const std::filesystem::path &path)
{
	if (!session_)
		return -1;
	// The path goes to the UTF-8 entry set unconverted; the kind is read again after every open,
	// including a failed one.
	const int pages = qelCoreOpen(session_, path.c_str());
	kind_ = static_cast<DocumentKind>(qelCoreKind(session_));
	return pages;
}

int CoreDocument::open(std::span<const unsigned char> pdf)
{
	if (!session_)
		return -1;
	// Closed first, so an empty, oversized or unparsable buffer leaves no document open, and the
	// kind then reads as none.
	dllVelinMClose(session_);
	if (!pdf.empty() && pdf.size() <= size_t(INT32_MAX))
		dllVelinMOpenOn(session_, pdf.data(), static_cast<int>(pdf.size()));
	kind_ = static_cast<DocumentKind>(qelCoreKind(session_));
	return page_count();
}

int CoreDocument::page_count() const
{
	return session_ ? dllVelinMPageCount(session_) : -1;
}

std::vector<unsigned char> CoreDocument::bytes() const
{
	if (!session_)
		return {};
	return probed_bytes([&](unsigned char *out, int *length) { return dllVelinMReadAll(session_, out, length); });
}

int CoreDocument::signability() const
{
	// session_ is passed unchecked; the export answers 0 for a null handle.
	return dllVelinMCanDoSign(session_);
}

SaveResult CoreDocument::save(const std::filesystem::path &path, SaveHow how)
{
	if (!session_)
		return SaveResult::not_saveable;
	// whole saves fully; in_place adds the in-place flag to incremental; any other value saves
	// incrementally.
	const int flags = how == SaveHow::whole ? 0
		: how == SaveHow::in_place          ? QEL_SAVE_INCREMENTAL | QEL_SAVE_IN_PLACE
											: QEL_SAVE_INCREMENTAL;
	switch (qelCoreSave(session_, path.c_str(), flags)) {
	case QEL_SAVED:
		return SaveResult::saved;
	case QEL_SAVE_NOT_SAVEABLE:
		return SaveResult::not_saveable;
	// Every other answer is a failure cause and maps to failed.
	default:
		return SaveResult::failed;
	}
}

Failure CoreDocument::failure() const
{
	if (!session_)
		return {};
	// Zero-filled so the text is empty when the core writes none.
	char words[512] = "";
	const int cause = qelCoreFailure(session_, words, sizeof words);
	return {cause, words};
}

int CoreDocument::sign(const signer_params &signer, const std::filesystem::path &seal_image, int first_page,
	int last_page, velinm_rect rect, std::string_view field)
{
	const auto image = ansi(seal_image);
	const auto name = ansi(field);
	if (!image || !name)
		return -2;
	// Equal page numbers sign one page, otherwise the range is signed across; both use SM2SM3 and
	// an empty password, and -2 means a name or path could not be converted to ANSI.
	return first_page == last_page
		? dllVelinMSignDo(session_, SIGNER_METHOD_SM2SM3, &signer, "", first_page, rect, name->c_str(), image->c_str())
		: dllVelinMSignAcrossDo(session_, SIGNER_METHOD_SM2SM3, &signer, "", first_page, last_page, rect, name->c_str(),
			  image->c_str());
}

velinm_rect CoreDocument::seal_box(const std::filesystem::path &seal_image, int page, int x, int y) const
{
	const auto image = ansi(seal_image);
	// An unconvertible seal path is replaced by an empty one instead of failing the call.
	return dllVelinMGenSignBox(session_, image ? image->c_str() : "", page, x, y);
}

int CoreDocument::signature_count() const
{
	// A null array makes the list export answer only the count.
	return dllVelinMSignList(session_, nullptr);
}

std::vector<Named<sign_info>> CoreDocument::signatures() const
{
	return named_records(session_, dllVelinMSignList);
}

std::optional<sign_info> CoreDocument::signature(std::string_view name) const
{
	const auto text = ansi(name);
	sign_info record{};
	// Only an answer of 1 counts as found; 0 or a negative value gives nullopt.
	if (!text || dllVelinMSignGet(session_, text->c_str(), &record) != 1)
		return std::nullopt;
	return record;
}

int CoreDocument::verify(const char *method, const signer_params *signer, std::string_view name,
	verify_result &out) const
{
	const auto text = ansi(name);
	// -4 tells an unconvertible name apart from the export's own results.
	return text ? dllVelinMSignVerify(session_, method, signer, text->c_str(), &out) : -4;
}

int CoreDocument::clear_signature(std::string_view name)
{
	const auto text = ansi(name);
	return text ? dllVelinMSignClear(session_, text->c_str()) : -1;
}

std::vector<unsigned char> CoreDocument::signature_data(std::string_view name) const
{
	const auto text = ansi(name);
	if (!text)
		return {};
	return probed_bytes([&](unsigned char *out, int *length) {
		return dllVelinMGetSignatureData(session_, text->c_str(), out, length);
	});
}

int CoreDocument::image_count() const
{
	return dllVelinMImageList(session_, nullptr);
}

std::vector<Named<image_info>> CoreDocument::images() const
{
	return named_records(session_, dllVelinMImageList);
}

int CoreDocument::add_image(int page, velinm_rect rect, std::string_view name, std::span<const unsigned char> picture)
{
	const auto text = ansi(name);
	// The export takes the length as an int, so larger pictures are refused.
	if (!text || picture.size() > size_t(INT32_MAX))
		return -1;
	return dllVelinMImageAddOn(session_, page, rect, text->c_str(), picture.data(), static_cast<int>(picture.size()));
}

int CoreDocument::add_image(int page, int x, int y, std::string_view name, const std::filesystem::path &picture)
{
	const auto text = ansi(name);
	const auto path = ansi(picture);
	return text && path ? dllVelinMImageAdd(session_, page, x, y, text->c_str(), path->c_str()) : -1;
}

int CoreDocument::delete_image(int page, std::string_view name)
{
	const auto text = ansi(name);
	return text ? dllVelinMImageDelete(session_, page, text->c_str()) : -1;
}

int CoreDocument::grey_copy(int dpi, const std::filesystem::path &path) const
{
	const auto text = ansi(path);
	// 0 pages copied, also when the path has no ANSI form.
	return text ? dllVelinMXerox(session_, dpi, text->c_str()) : 0;
}

std::vector<unsigned char> CoreDocument::page_png(int page, int dpi) const
{
	unsigned char *png = nullptr;
	int length = 0;
	// The name only tells the format: the bytes come back in memory.
	dllVelinMSavePageAs(session_, page, "page.png", dpi, 0, &png, &length);
	// The export allocates with malloc, so the block is released with std::free.
	const std::unique_ptr<unsigned char, decltype(&std::free)> owned(png, &std::free);
	// No block or no bytes gives an empty vector.
	if (!owned || length <= 0)
		return {};
	return std::vector<unsigned char>(owned.get(), owned.get() + length);
}

// Converts a rectangle in page units on a 1-based page to pixels at dpi; the zero rectangle means
// failure.
velinm_rect CoreDocument::page_pixels(int page, velinm_rect rect, int dpi) const
{
	return dllVelinMGetSignRectAnnotX(session_, page, rect, dpi);
}

std::optional<PictureInfo> picture_info(std::span<const unsigned char> picture)
{
	PictureInfo info{};
	// nullopt for an empty or oversized picture, or when the export answers anything but 0.
	if (picture.empty() || picture.size() > size_t(INT32_MAX) ||
		dllVelinMGetSealImageInfo(picture.data(), static_cast<int>(picture.size()), &info.width, &info.height,
			&info.x_resolution) != 0)
		return std::nullopt;
	return info;
}

std::optional<std::vector<unsigned char>> text_image(std::string_view text, int size, int colour, int x,
	int line_height, int width, int height, int dpi)
{
	const auto lines = ansi(text);
	if (!lines)
		return std::nullopt;
	unsigned char *png = nullptr;
	int length = 0;
	// A null handle is passed because the export ignores it.
	dllVelinMText2Image(nullptr, lines->c_str(), size, colour, x, line_height, width, height, dpi, &png, &length);
	const std::unique_ptr<unsigned char, decltype(&std::free)> owned(png, &std::free);
	if (!owned || length <= 0)
		return std::nullopt;
	return std::vector<unsigned char>(owned.get(), owned.get() + length);
}

bool write_alpha_png(std::span<const unsigned char> picture, int colour_key, const std::filesystem::path &path)
{
	// The path's native text is passed unconverted; true only when the export answers 0.
	return picture.size() <= size_t(INT32_MAX) &&
		qelCoreAlphaPng(picture.data(), static_cast<int>(picture.size()), colour_key, path.c_str()) == 0;
}

} // namespace qel::coreface
