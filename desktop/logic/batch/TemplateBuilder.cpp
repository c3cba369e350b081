/*
 * Turns the signatures and image annotations of an open document into a signing template file. A
 * TemplateSource, backed by either the headless core or the viewer, lists the signatures, their
 * stored bytes and the images. WriteSigningTemplate reads each signature's seal through the
 * SealRecordReader and passes the samples in list order to TemplateSeals, which uses SliceGroup to
 * join the slices of seals that span pages. It then copies annotation pictures beside the template
 * and writes the JSON. CoreTemplateSource::SignatureData needs a prior Signatures call to fill
 * listed_.
 */
#include "TemplateBuilder.h"

#include "desktop/logic/signatures/StoredSignature.h"

#include "JsonFile.h"
#include "wire/Utf8Text.h"
#include "viewer/include/VelinDLL.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace qel::desktop {

namespace {

// The whole-seal test allows this many points between seal and signature.
constexpr int kWholeSealSlack = 2;

using IntRect = std::array<int, 4>;

IntRect Truncated(const velinm_rect &rect)
{
    // static_cast truncates toward zero, so 10.9 becomes 10 and -0.5 becomes 0.
    return {static_cast<int>(rect.x0), static_cast<int>(rect.y0), static_cast<int>(rect.x1), static_cast<int>(rect.y1)};
}

bool Inside(const IntRect &inner, const IntRect &outer)
{
    // Every edge is inclusive, so a slice that touches the box on its border still counts as
    // inside.
    return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] <= outer[2] && inner[3] <= outer[3];
}

// The slices of one seal across pages, as far as they have been seen.
class SliceGroup {
public:
    bool Open() const { return slices_ > 0; }
    int Slices() const { return slices_; }

    void Start(const SignatureSample &slice, const IntRect &rect, int width, int height)
    {
        // A slice that starts at the page's left edge is the right-hand end
        // of a seal that overhangs on the left: anchor at its far corner.
        topLeft_ = rect[0] != 0;
        anchorX_ = topLeft_ ? rect[0] : rect[2];
        anchorY_ = topLeft_ ? rect[1] : rect[3];
        width_ = width;
        height_ = height;
        // Pages are stored 1-based, as the template requires.
        firstPage_ = slice.page + 1;
        name_ = slice.seal->name;
        // Reset so that the Add below counts the starting slice as the first one.
        slices_ = 0;
        Add(slice);
    }

    void Add(const SignatureSample &slice)
    {
        ++slices_;
        lastPage_ = slice.page + 1;
    }

    IntRect SealBox() const
    {
        // Example: anchor (100, 200) with width 80 and height 60 gives {100, 200, 180, 260} here,
        // and {20, 140, 100, 200} for a bottom-right anchor.
        if (topLeft_)
            return {anchorX_, anchorY_, anchorX_ + width_, anchorY_ + height_};
        return {anchorX_ - width_, anchorY_ - height_, anchorX_, anchorY_};
    }

    // Appends the group's entry, if one is open, and closes it.
    void Close(std::vector<TemplateSeal> &entries)
    {
        if (Open())
            entries.push_back({firstPage_, lastPage_, SealBox(), name_});
        // Only the count is cleared; the next Start overwrites every other field.
        slices_ = 0;
    }

private:
    int slices_ = 0;
    bool topLeft_ = true;
    int anchorX_ = 0, anchorY_ = 0, width_ = 0, height_ = 0;
    int firstPage_ = 0, lastPage_ = 0;
    std::string name_;
};

template <class T, class Fill>
std::vector<T> Listed(Fill fill)
{
    // fill is called twice: first with null to learn the count, then with room for that many
    // records. Example: a count of 3 followed by a fill of 2 keeps 2 records, while a fill of 0 or
    // more than 3 keeps none.
    const int count = fill(nullptr);
    if (count <= 0)
        return {};
    std::vector<T> records(static_cast<size_t>(count));
    const int filled = fill(records.data());
    records.resize(filled > 0 && filled <= count ? static_cast<size_t>(filled) : 0);
    return records;
}

// Replaces target with a copy of source; a picture already in place counts.
bool CopyPicture(const std::filesystem::path &source, const std::filesystem::path &target)
{
    std::error_code error;
    // When target does not exist, equivalent returns false with an error set, and the copy goes
    // ahead. copy_file reports any failure through its return value.
    if (std::filesystem::equivalent(source, target, error))
        return true;
    return std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
}

} // namespace

int SealPoints(unsigned millimetres)
{
    // Example: 40 mm gives 40 × 39.37 × 0.6 = 944.88, truncated to 944 pixels, then 944 × 72 / 600
    // = 113.28, truncated to 113 points.
    const int pixels = static_cast<int>(millimetres * 39.3700787402 * 0.6);
    return pixels * 72 / 600;
}

std::vector<TemplateSeal> TemplateSeals(const std::vector<SignatureSample> &signatures)
{
    std::vector<TemplateSeal> entries;
    SliceGroup group;
    for (const SignatureSample &signature : signatures) {
        // Signatures without a readable seal produce no entry.
        if (!signature.seal)
            continue;
        const int width = SealPoints(signature.seal->widthMm);
        const int height = SealPoints(signature.seal->heightMm);
        // A zero size, for example from 0 mm, could not anchor a box, so the signature is skipped.
        if (width == 0 || height == 0)
            continue;
        const IntRect rect = Truncated(signature.rect);
        // The seal width is compared with the untruncated signature width. Example: 113 against
        // 112.4 casts to 112, a difference of 1, so this is a whole seal. It closes any open group
        // first, so slices on either side of it never join.
        if (std::abs(width - static_cast<int>(signature.rect.x1 - signature.rect.x0)) <= kWholeSealSlack) {
            group.Close(entries);
            entries.push_back({signature.page + 1, signature.page + 1, rect, signature.seal->name});
            continue;
        }
        // The second slice joins without the test: the first alone cannot
        // tell how far the seal reaches.
        if (group.Slices() > 1 && !Inside(rect, group.SealBox()))
            group.Close(entries);
        if (group.Open())
            group.Add(signature);
        else
            group.Start(signature, rect, width, height);
    }
    // The last group is flushed here, since nothing after it would close it.
    group.Close(entries);
    return entries;
}

std::vector<sign_info> CoreTemplateSource::Signatures()
{
    // The named records are kept so SignatureData can map a record back to the name the core
    // expects.
    listed_ = document_.signatures();
    std::vector<sign_info> records;
    records.reserve(listed_.size());
    for (const auto &signature : listed_)
        records.push_back(signature.record);
    return records;
}

std::vector<unsigned char> CoreTemplateSource::SignatureData(const sign_info &signature)
{
    // The record's name is in the core's ANSI charset; the face asks by the UTF-8 one.
    for (const auto &listed : listed_)
        if (!std::strncmp(listed.record.name, signature.name, sizeof signature.name))
            return WithoutPadding(document_.signature_data(listed.name));
    return {};
}

std::vector<image_info> CoreTemplateSource::Images()
{
    std::vector<image_info> records;
    for (const auto &image : document_.images())
        records.push_back(image.record);
    return records;
}

std::vector<sign_info> ViewerTemplateSource::Signatures()
{
    return Listed<sign_info>([this](sign_info *out) { return VelinDllSignList(session_, out); });
}

std::vector<unsigned char> ViewerTemplateSource::SignatureData(const sign_info &signature)
{
    return StoredSignature([&](unsigned char *buffer, int *length) {
        return VelinDllGetSignatureData(session_, signature.name, buffer, length, nullptr) == 0;
    });
}

std::vector<image_info> ViewerTemplateSource::Images()
{
    return Listed<image_info>([this](image_info *out) { return VelinDllImageList(session_, out); });
}

TemplateWrite WriteSigningTemplate(TemplateSource &source, SealRecordReader &reader,
                                   const std::filesystem::path &picture_folder,
                                   const std::filesystem::path &template_path)
{
    TemplateWrite result;
    SigningTemplate entries;

    std::vector<SignatureSample> samples;
    for (const sign_info &signature : source.Signatures()) {
        // A sample starts with no seal, and empty signature bytes leave it that way, so
        // TemplateSeals drops it.
        SignatureSample sample{signature.page, signature.rect, std::nullopt};
        const std::vector<unsigned char> bytes = source.SignatureData(signature);
        if (!bytes.empty())
            sample.seal = reader.Read(bytes.data(), bytes.size());
        samples.push_back(std::move(sample));
    }
    entries.seals = TemplateSeals(samples);

    // Pictures go into the template's own folder, matching LoadTemplate's rule that a "file" is a
    // plain name inside that folder.
    const std::filesystem::path folder = template_path.parent_path();
    for (const image_info &image : source.Images()) {
        const std::string name(qel::wire::field_text(image.name));
        const std::string file = name + ".png";
        // Both names are tested. Example: the name "." gives the file ".png", which passes, but
        // "." itself fails, so the annotation is left out.
        if (!IsPlainFileName(file) || !IsPlainFileName(name)) {
            result.leftOut.push_back(name);
            continue;
        }
        // A missing picture is only reported; the annotation entry is still written below.
        if (!CopyPicture(picture_folder / file, folder / file))
            result.missingPictures.push_back(name);
        // The page becomes 1-based, and the pixel rectangle is truncated like the seal rectangles.
        entries.annots.push_back({image.page + 1, Truncated(image.pixel_rect), name, file});
    }

    // written is false when printing or writing the JSON fails; pictures already copied remain in
    // the folder.
    result.written = WriteJsonFile(*TemplateJson(entries), template_path);
    return result;
}

} // namespace qel::desktop
