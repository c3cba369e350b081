/*
 * Places seals on the open document and signs them through the viewer session. The constructor
 * registers the normal and cross-page sign commands and the standardisation command, and gives the
 * view a placement handler, so a click during placement reaches PlaceAndSign. Before placing,
 * EnsureSignable may save the document to a new PDF and reopen it. Signing builds a signer block
 * from chosen_, has the viewer sign one page or a group of pages, and Record enters each new
 * signature in the document's table and the signature pane. chosen_, mode_ and pagesPerSeal_ carry
 * the choices from the start of placement to the click.
 */
#include "ViewSigning.h"

#include "desktop/ui/dialogs/CrossPageDialog.h"
#include "desktop/logic/document/DocumentFiles.h"
#include "desktop/ui/dialogs/ProgressStrip.h"
#include "desktop/logic/signatures/SealFieldNames.h"
#include "wire/Utf8Text.h"
#include "desktop/ui/dialogs/WaitCursor.h"
#include "viewer/include/qel_viewer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPixmap>

#include <openssl/crypto.h>

#include <algorithm>

#include <cstdlib>

namespace qel::desktop::ui {

namespace {
// A seal picture is taken as a 600-dpi image where its seal states no size
// of its own; real seals are a few centimetres wide, and a stated width
// beyond this is not taken (its cursor would cover the screen many times).
constexpr int kSealResolution = 600;
constexpr int kLargestSealMm = 500;
// This is the progress range for a single-page seal; cross-page signing replaces it with the
// number of groups.
constexpr int kStripRange = 1024;
const QString kSigningFailed = "签章失败，文档中未能生成签章！\n";
const QString kCheckSeal = "请检查电子印章及其服务后重试。";
const QString kAcrossRefused = "请在页面的左右边缘盖骑缝章，其他位置不支持！";

// A signing block whose PIN is wiped when it goes.
struct SigningBlock {
    signer_params params;
    // OPENSSL_cleanse wipes the PIN in a way the compiler does not drop as a dead store.
    ~SigningBlock() { OPENSSL_cleanse(params.pin, sizeof params.pin); }
};

// The resolution at which the seal's picture prints at the seal's own width.
int SealPictureResolution(const SealListItem &seal)
{
    // A 944-pixel-wide picture of a 40 mm seal gives 944 × 25.4 / 40 = 599.44, which rounds to 599
    // dpi. A width of 0 or over 500 mm, or an unreadable picture, gives 600.
    const int pixels = QImageReader(QString::fromStdString(seal.picturePath.string())).size().width();
    if (seal.size.width <= 0 || seal.size.width > kLargestSealMm || pixels <= 0)
        return kSealResolution;
    return std::max(1, qRound(pixels * 25.4 / seal.size.width));
}

} // namespace

QCursor PlacementCursor(viewer_session *viewer, const std::filesystem::path &picture, int image_resolution,
                        int resolution)
{
    // Without an icon from the viewer, the cursor is a cross.
    viewer_icon *icon = VelinDllCreateIconByDPI(viewer, picture.string().c_str(), image_resolution, resolution, 0, 0);
    if (!icon)
        return QCursor(Qt::CrossCursor);
    // copy() makes the QImage own its pixels before the icon's memory is released with std::free.
    const QImage image = QImage(icon->pixels, icon->width, icon->height, icon->width * 4, QImage::Format_ARGB32).copy();
    const QCursor cursor(QPixmap::fromImage(image), icon->hotspot_x, icon->hotspot_y);
    std::free(icon);
    return cursor;
}

ViewSigning::ViewSigning(Parts parts)
    : QObject(&parts.view), view_(parts.view), signer_(std::move(parts.signer)),
      takeProbeAnswer_(std::move(parts.takeProbeAnswer)), report_(std::move(parts.report)),
      inJob_(std::move(parts.inJob)), temp_(std::move(parts.temp)),
      now_(parts.now ? std::move(parts.now) : [] { return std::time(nullptr); }),
      placementMarksModified_(parts.placementMarksModified), takeFailureCause_(std::move(parts.takeFailureCause))
{
    MainWindow &window = view_.Window();
    CommandSet &c = window.Commands();
    auto seals = [w = &window] { return w->SealPane()->Count() > 0; };
    c.SetHandler(
        IDC_SIGN_STD, [this] { StartPlacement(); },
        [this, seals] {
            // Standard signing stays off while a cross-page placement is running.
            return CommandState{seals() && view_.Viewer() && !view_.CrossPagePlacement(), view_.InSealPlacement()};
        });
    c.SetHandler(
        IDC_SIGN_ACROSS, [this] { StartCrossPagePlacement(); },
        [this, seals] {
            viewer_session *viewer = view_.Viewer();
            // Cross-page signing needs at least two pages. It is enabled when no placement is
            // running or when the running placement is already cross-page.
            return CommandState{seals() && viewer && VelinDllPageCount(viewer) > 1 &&
                                    (!view_.InSealPlacement() || view_.CrossPagePlacement()),
                                view_.InSealPlacement()};
        });
    c.SetHandler(
        window.Profile().standardization, [this] { EnsureSignable(true); },
        [this] { return CommandState{view_.Viewer() && view_.Document().Signatures().SignatureCount() == 0}; });
    view_.SetPlacementHandler([this](int x, int y) {
        // across is read before PlaceAndSign runs. The report is sent whatever PlaceAndSign
        // returns, with the page shown afterwards.
        const bool across = view_.CrossPagePlacement();
        PlaceAndSign(x, y);
        if (report_)
            report_(across ? "AcrossSign" : "DoSign", view_.PageNo() + 1);
    });
}

void ViewSigning::Tell(const QString &text)
{
    MainWindow &window = view_.Window();
    window.Prompts().Tell(&window, Prompter::Icon::information, window.Title(), text);
}

QString ViewSigning::SigningFailed() const
{
    const std::string cause = takeFailureCause_ ? takeFailureCause_() : std::string();
    return kSigningFailed + (cause.empty() ? kCheckSeal : QString::fromStdString(cause));
}

bool ViewSigning::EnsureSignable(bool asked)
{
    viewer_session *viewer = view_.Viewer();
    if (!viewer)
        return false;
    MainWindow &window = view_.Window();
    // always means the user asked and the profile rewrites on request, even when the document
    // could be signed as it is.
    const bool always = asked && window.Profile().rewriteWhenAsked;
    const int signable = VelinDllCanDoSign(viewer);
    // Neither signed as it is nor rewritten: a seal in it would be broken,
    // or a part the package lacks could be added later unsealed.
    if (signable == SIGNING_FORBIDDEN || signable == SIGNING_INCOMPLETE) {
        window.Prompts().Tell(&window, Prompter::Icon::warning, window.Title(),
                              signable == SIGNING_FORBIDDEN
                                  ? "本文档中已有的签章不允许再加盖印章！"
                                  : "本文档缺少显示所需的部件（页面、模板、图片或字体文件），不能加盖印章！");
        return false;
    }
    // Any other nonzero value lets the document be signed as it is. Only 0, or always, leads on to
    // a rewrite.
    if (!always && signable != 0)
        return true;

    ViewDocument &document = view_.Document();
    const bool job = inJob_ && inJob_();
    // A rewrite inside a job that the user did not ask for goes ahead without a question.
    if (asked || !job) {
        const Prompter::Answer answer =
            asked ? window.Prompts().Ask(&window, Prompter::Icon::warning, window.Title(),
                                         "请确认对本文档执行标准化处理？", Prompter::Buttons::yesNo)
                  : window.Prompts().Ask(&window, Prompter::Icon::question, window.Title(),
                                         "本文档签章前需要执行标准化处理，是否继续？", Prompter::Buttons::yesNo);
        if (answer != Prompter::Answer::yes)
            return false;
    }
    // Unless always, the document's own file must be writable first.
    if (!always && !CanWriteFile(document.Path().toStdString())) {
        window.Prompts().Tell(&window, Prompter::Icon::warning, window.Title(),
                              QString("文档被占用，请关闭后再执行保存操作！\n(%1)").arg(document.Path()));
        return false;
    }

    QString target;
    if (job && temp_) {
        // Inside a job, the target is a temp file named from the low 32 bits of the millisecond
        // clock as 8 lowercase hex digits. A tick of 0x1A2B3C4D gives $tmp_1a2b3c4d.pdf.
        const auto tick = static_cast<quint32>(QDateTime::currentMSecsSinceEpoch());
        target =
            QString::fromStdString((temp_->Path() / QString("$tmp_%1.pdf").arg(tick, 8, 16, QChar('0')).toStdString())
                                       .string());
    } else {
        target = view_.Files().SaveFile(&window, "标准化处理", document.SaveOverride(), "PDF File (*.pdf)", "pdf");
    }
    if (target.isEmpty())
        return false;

    const QByteArray file = QFile::encodeName(target);
    const int page = view_.PageNo();
    // On success the viewer is closed and reopened on the new file at the same 0-based page. The
    // new path becomes the save override, which the standardisation dialog proposes next time.
    if (VelinDllSaveX(viewer, file.constData(), 0) != 0) {
        window.Prompts().Tell(&window, Prompter::Icon::warning, window.Title(),
                              "文件标准化处理失败，请使用其它工具打印存储！\n" +
                                  QString::fromStdString(SaveFailureText(qelViewerFailure(viewer, nullptr, 0))));
        return false;
    }
    VelinDllClose(viewer);
    VelinDllOpen(viewer, view_.Host(), file.constData());
    VelinDllToPage(viewer, page);
    document.SetSaveOverride(target);
    view_.update();
    return true;
}

void ViewSigning::StartPlacement()
{
    viewer_session *viewer = view_.Viewer();
    if (!viewer || !EnsureSignable(false))
        return;
    SealListPane *pane = view_.Window().SealPane();
    // The pane's selected seal is used, or else its first seal. With neither, the cursor is a
    // plain cross.
    chosen_ = pane->Selected() ? pane->Selected() : pane->Count() > 0 ? pane->SealAt(0) : nullptr;
    const int resolution = VelinDllGetCurrentDPI(viewer);
    const QCursor cursor =
        chosen_ ? PlacementCursor(viewer, chosen_->picturePath, SealPictureResolution(*chosen_), resolution)
                : QCursor(Qt::CrossCursor);
    view_.StartSealPlacement(cursor, resolution, false);
    // When placementMarksModified_ is set, starting a placement already marks the document
    // modified.
    if (placementMarksModified_)
        view_.Document().SetModified(true);
}

void ViewSigning::StartCrossPagePlacement()
{
    CrossPageDialog dialog(static_cast<int>(mode_), pagesPerSeal_, &view_.Window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    mode_ =
        dialog.Mode() == CrossPageDialog::wholeDocument ? CrossPageMode::wholeDocument : CrossPageMode::fromCurrentPage;
    pagesPerSeal_ = desktop::PagesPerSeal(dialog.Pages());
    StartPlacement();
    // The cross-page flag is set only if placement really started, because EnsureSignable may have
    // declined.
    if (view_.InSealPlacement())
        view_.SetCrossPagePlacement(true);
}

std::string ViewSigning::NextSealName() const
{
    // The index is one past the current number of signatures, with the time from now_.
    return FieldName(FieldKind::seal, view_.Document().Signatures().SignatureCount() + 1, FormatTimeStamp(now_()));
}

bool ViewSigning::Record(const std::string &name, int page, const velinm_rect &box, bool accepted)
{
    viewer_session *viewer = view_.Viewer();
    ViewDocument &document = view_.Document();
    sign_info found{};
    // VelinDllSignGet returning 1 means the viewer holds the named signature. Without it, a
    // signature the probe accepted is still recorded from the given page and box, if the document
    // already has an unsaved signature and its path ends in .pdf.
    const bool made = VelinDllSignGet(viewer, name.c_str(), &found) == 1;
    const bool queued =
        !made && accepted && document.HasUnsavedSignature() && document.Path().endsWith(".pdf", Qt::CaseInsensitive);
    if (!made && !queued)
        return false;
    SignatureTable &table = document.Signatures();
    // The count is taken before AllocSignature and becomes the new slot's position in the pane.
    const int index = table.SignatureCount();
    // A full table leaves the signature out of the table and the pane; it
    // stays in the document.
    if (sign_info *slot = table.AllocSignature()) {
        if (made) {
            VelinDllSignGet(viewer, name.c_str(), slot);
        } else {
            wire::copy_to_field(slot->name, name);
            slot->page = page;
            slot->rect = box;
        }
        view_.Window().SignaturePane()->AddSignature(index, slot);
    }
    // Both flags are set even when the table was full.
    document.SetUnsavedSignature();
    document.SetModified(true);
    return true;
}

bool ViewSigning::SignOnePage(int page, const velinm_rect &box, const std::string &name,
                              const std::filesystem::path *picture)
{
    if (!chosen_)
        return false;
    // The block wipes the PIN when this function returns, whatever the outcome.
    SigningBlock block{signer_(*chosen_)};
    // takeProbeAnswer_ is called before and after signing; the first answer is dropped. The second
    // tells Record whether the signature was accepted. Without the function, the signature counts
    // as accepted.
    if (takeProbeAnswer_)
        takeProbeAnswer_();
    // An annotation passes its own picture; a seal uses the chosen seal's picture.
    VelinDllSignDo(view_.Viewer(), SIGNER_METHOD_SM2SM3, &block.params, "", page, box.x0, box.y0, box.x1, box.y1,
                   name.c_str(), (picture ? *picture : chosen_->picturePath).string().c_str());
    // Success is what Record finds afterwards; VelinDllSignDo's result is not used.
    return Record(name, page, box, takeProbeAnswer_ ? takeProbeAnswer_() : true);
}

int ViewSigning::SignAcross(const PageGroup &group, const velinm_rect &box, const std::string &name)
{
    if (!chosen_)
        return -1;
    SigningBlock block{signer_(*chosen_)};
    const int result =
        VelinDllSignAcrossDo(view_.Viewer(), SIGNER_METHOD_SM2SM3, &block.params, "", group.first, group.last, box.x0,
                             box.y0, box.x1, box.y1, name.c_str(), chosen_->picturePath.string().c_str());
    // Only on a result of 0 is each page of the group recorded, with its slice name and the same
    // box.
    if (result == 0) {
        for (int slice = 0; slice < group.Count(); ++slice)
            Record(SliceFieldName(name, slice), group.first + slice, box, true);
    }
    return result;
}

bool ViewSigning::SignAnnotation(int x, int y, const std::filesystem::path &picture, int image_resolution,
                                 FieldKind kind)
{
    viewer_session *viewer = view_.Viewer();
    if (!viewer)
        return false;
    SealListPane *pane = view_.Window().SealPane();
    // With no seals in the pane, the previous chosen_ is kept.
    if (auto seal = pane->Selected() ? pane->Selected() : pane->Count() > 0 ? pane->SealAt(0) : nullptr)
        chosen_ = std::move(seal);
    const velinm_rect box = VelinDllGenSignBoxFrom(viewer, x, y, picture.string().c_str(), image_resolution);
    const std::string name =
        FieldName(kind, view_.Document().Signatures().SignatureCount() + 1, FormatTimeStamp(now_()));
    bool signedAnnotation;
    {
        WaitCursor wait;
        signedAnnotation = SignOnePage(VelinDllPageNo(viewer), box, name, &picture);
    }
    if (!signedAnnotation)
        Tell(SigningFailed());
    return signedAnnotation;
}

bool ViewSigning::PlaceAndSign(int x, int y)
{
    viewer_session *viewer = view_.Viewer();
    if (!viewer)
        return false;
    ProgressStrip strip(&view_.Window());
    strip.SetRange(0, kStripRange);
    strip.ShowOver(&view_);
    const velinm_rect box = VelinDllGenSignBox(viewer, x, y);

    if (!view_.CrossPagePlacement()) {
        bool signedSeal;
        {
            WaitCursor wait;
            // The strip jumps to half before signing and to full after it.
            strip.Advance(kStripRange / 2);
            signedSeal = SignOnePage(VelinDllPageNo(viewer), box, NextSealName());
            strip.SetPosition(kStripRange);
        }
        strip.close();
        if (!signedSeal)
            Tell(SigningFailed());
        return signedSeal;
    }

    // Groups come from the mode, the viewer's current 0-based page, the page count and the pages
    // per seal.
    const std::vector<PageGroup> groups =
        CrossPageGroups(mode_, VelinDllPageNo(viewer), VelinDllPageCount(viewer), pagesPerSeal_);
    // Across pages, the strip counts groups and advances by one per signed group.
    strip.SetRange(0, static_cast<int>(groups.size()));
    for (const PageGroup &group : groups) {
        QString refused;
        {
            WaitCursor wait;
            const std::string name = NextSealName();
            // A one-page group is signed like a normal seal. A failed group shows kAcrossRefused
            // for a negative result and the usual failure text otherwise.
            if (group.Count() == 1) {
                if (!SignOnePage(group.first, box, name))
                    refused = SigningFailed();
            } else if (const int result = SignAcross(group, box, name); result != 0) {
                // A positive result names the page whose signing failed.
                refused = result > 0 ? SigningFailed() : kAcrossRefused;
            }
        }
        // Signing stops at the first failed group; groups already signed stay in the document.
        if (!refused.isEmpty()) {
            strip.close();
            Tell(refused);
            return false;
        }
        strip.Advance(1);
    }
    strip.close();
    // The result is false when no group came out, even though nothing failed.
    return !groups.empty();
}

} // namespace qel::desktop::ui
