/*
 * Connects the window's signature and seal commands to the open document's viewer session and
 * shows their results. The constructor registers each command with an enable test and routes tree
 * choices, page turns and selection bands to the members here. selected_ and selectedImage_ hold
 * the current choice that the verify, delete and certificate commands act on. Checks go through
 * VerifySignature, which updates the tree icon and the properties pane. VerifyAndTell adds a
 * message with each verdict.
 */
#include "ViewSignatures.h"

#include "desktop/ui/dialogs/CertDialog.h"
#include "desktop/logic/seals/CertificateDetails.h"
#include "desktop/logic/signatures/SignatureCertificate.h"
#include "desktop/logic/signatures/SignatureProperties.h"
#include "desktop/logic/signatures/SignatureSlot.h"
#include "wire/Utf8Text.h"
#include "desktop/ui/dialogs/WaitCursor.h"

#include <string>
#include <vector>

namespace qel::desktop::ui {

ViewSignatures::ViewSignatures(Parts parts)
    : QObject(&parts.view), view_(parts.view), checks_(std::move(parts.checks)), filing_(parts.filing),
      report_(std::move(parts.report)), readCertificate_(std::move(parts.readCertificate))
{
    MainWindow &window = view_.Window();
    CommandSet &c = window.Commands();
    // The signature commands need a chosen slot and an open viewer. They also pass whether the
    // view is placing a seal.
    auto signatureChosen = [this] {
        return CommandState{selected_ != nullptr && view_.Viewer() != nullptr, view_.InSealPlacement()};
    };
    c.SetHandler(
        IDC_SIGN_VERIFY,
        [this] {
            if (selected_)
                VerifyAndTell({selected_});
        },
        signatureChosen);
    c.SetHandler(
        IDC_SIGN_VERIFY_ALL, [this] { VerifyAndTell(view_.Window().SignaturePane()->Slots()); }, signatureChosen);
    c.SetHandler(
        IDC_SIGN_CLEAR, [this] { DeleteSelected(); },
        [this, w = &window] {
            // Delete is enabled for a chosen image annotation. It is also enabled for a chosen
            // signature while the seal pane holds at least one seal and a viewer is open.
            const bool image = selectedImage_.has_value();
            const bool signature = selected_ && w->SealPane()->Count() > 0 && view_.Viewer();
            return CommandState{image || signature, view_.InSealPlacement()};
        });
    c.SetHandler(
        IDC_SHOW_SIGN_CERT, [this] { ShowSignatureCertificate(); },
        [w = &window] { return CommandState{w->SealPane()->Count() > 0}; });
    auto sealChosen = [w = &window] { return CommandState{w->SealPane()->Selected() != nullptr}; };
    c.SetHandler(
        ID_SHOW_UKEY_CERT, [this] { ShowSealCertificate(); }, sealChosen);
    // ID_MOD_PIN gets a handler here only when a PIN change function was given.
    if (parts.changePin) {
        c.SetHandler(
            ID_MOD_PIN,
            [w = &window, change = std::move(parts.changePin)] {
                if (const auto seal = w->SealPane()->Selected())
                    change(*seal);
            },
            sealChosen);
    }
    c.SetHandler(
        IDC_ESEAL_REMOVE,
        [this, w = &window, remove = std::move(parts.removeSeal)] {
            const auto seal = w->SealPane()->Selected();
            // Removal needs a chosen seal, a remove function and a yes from the user.
            if (seal && remove &&
                Confirm(QString("确认从印章列表中移除此电子印章:\n  %1？")
                            .arg(QString::fromStdString(seal->displayName))))
                remove(*seal);
        },
        sealChosen);

    // A page turn in the view re-checks that page's signatures, and a band in the view picks
    // signatures or an image.
    connect(window.SignaturePane(), &SignatureListPane::GotoSignature, this, &ViewSignatures::GoToSignature);
    connect(&view_, &DocumentView::PageChanged, this, &ViewSignatures::VerifyPageSignatures);
    connect(&view_, &DocumentView::BandSelected, this, &ViewSignatures::SelectInBand);
}

// good becomes true only for the good mark. An unsaved slot, or a slot without a result, returns a
// reason with good left false. Otherwise the text has the validity, then the signer and time when
// known, then whether the document was modified. Advice is added for the changed, invalid and
// unknown-issuer marks.
QString ViewSignatures::ResultText(const sign_info &slot, bool &good)
{
    good = false;
    if (GetSlotWord(slot, SlotWord::notYetSaved))
        return "尚未保存的签章，请先保存文档，再验证签章。";
    if (!HasCheckResult(slot))
        return "未能完成验证：签章数据无法读取，或没有得到验证结果，请稍后重试。";
    const SignatureMark mark = MarkOf(slot.verify);
    good = mark == SignatureMark::good;
    const SignatureProperties p = DescribeVerifyResult(&slot.verify);
    QStringList lines{"签章有效性：" + QString::fromStdString(p.validity)};
    if (!p.signer.empty())
        lines << "签章人：" + QString::fromStdString(p.signer);
    if (!p.time.empty())
        lines << "时间：" + QString::fromStdString(p.time);
    lines << "文档是否被修改：" + QString::fromStdString(p.modified);
    switch (mark) {
    case SignatureMark::changed:
        lines << "处理建议：签章只证明签章时的文档内容，请向发送方确认签章后作了哪些修改，或索取签章时的文档。";
        break;
    case SignatureMark::invalid:
        lines << "处理建议：签章与文档不符，请勿信赖此文档，请向发送方重新索取。";
        break;
    case SignatureMark::issuerUnknown:
        lines << "处理建议：请核对签章人是否为您预期的签章人；如是，请联系系统管理员确认是否信任其证书的颁发机构，"
                 "否则请向发送方确认。";
        break;
    case SignatureMark::good:
        break;
    }
    return lines.join("\n");
}

void ViewSignatures::VerifyAndTell(const QList<sign_info *> &checked)
{
    {
        WaitCursor wait;
        for (sign_info *slot : checked)
            VerifySignature(slot);
        view_.update();
    }
    QStringList paragraphs;
    bool allGood = true;
    // With several slots, each paragraph is headed by the slot's 1-based position in the pane. A
    // slot the pane does not list gets 0, since indexOf returns -1.
    const QList<sign_info *> listed = view_.Window().SignaturePane()->Slots();
    for (sign_info *slot : checked) {
        if (!slot)
            continue;
        bool good = false;
        QString text = ResultText(*slot, good);
        // A single result that is not good turns the whole message into a warning.
        allGood = allGood && good;
        if (checked.size() > 1)
            text = QString("签章：%1\n").arg(listed.indexOf(slot) + 1) + text;
        paragraphs << text;
    }
    // When every slot is null there is no message at all.
    if (paragraphs.isEmpty())
        return;
    MainWindow &window = view_.Window();
    window.Prompts().Tell(&window, allGood ? Prompter::Icon::information : Prompter::Icon::warning, window.Title(),
                          paragraphs.join("\n\n"));
}

void ViewSignatures::Tell(const QString &text)
{
    MainWindow &window = view_.Window();
    window.Prompts().Tell(&window, Prompter::Icon::information, window.Title(), text);
}

bool ViewSignatures::Confirm(const QString &text)
{
    MainWindow &window = view_.Window();
    return window.Prompts().Ask(&window, Prompter::Icon::question, window.Title(), text, Prompter::Buttons::yesNo) ==
           Prompter::Answer::yes;
}

void ViewSignatures::ShowResult(const sign_info *slot)
{
    // The verify record is passed only for a slot that has a check result; otherwise null is
    // passed.
    view_.Window().PropertiesPane()->ShowVerifyResult(slot && HasCheckResult(*slot) ? &slot->verify : nullptr);
}

bool ViewSignatures::VerifySignature(sign_info *slot)
{
    viewer_session *viewer = view_.Viewer();
    // Only a slot the document's table still holds is checked. For any other slot, including null,
    // nothing is shown and the result is false.
    if (!viewer || !slot || !view_.Document().Signatures().HasSignature(slot))
        return false;
    // The tree icon changes only when CheckSignature reports passed. The properties pane is
    // refreshed in either case.
    if (CheckSignature(viewer, *slot, checks_) == CheckOutcome::passed)
        view_.Window().SignaturePane()->SetSignatureIcon(slot, SignatureListPane::IconOf(MarkOf(slot->verify)));
    ShowResult(slot);
    return true;
}

void ViewSignatures::VerifyPageSignatures(int page)
{
    // The page is 0-based and is compared with each slot's page.
    if (page < 0 || !view_.Viewer())
        return;
    WaitCursor wait;
    for (sign_info *slot : view_.Window().SignaturePane()->Slots()) {
        if (slot && slot->page == page)
            VerifySignature(slot);
    }
    view_.update();
}

void ViewSignatures::GoToSignature(sign_info *slot)
{
    // In selection mode the root is chosen while a band selects an image.
    if (!slot && view_.InSelectionMode())
        return;
    MainWindow &window = view_.Window();
    // A frame on screen means an earlier choice. It is cleared, along with both choices and the
    // result pane, before the new one is taken.
    if (!view_.SelectionFrame().isEmpty()) {
        selected_ = nullptr;
        selectedImage_.reset();
        view_.ClearSelection();
        window.PropertiesPane()->ShowVerifyResult(nullptr);
    }
    viewer_session *viewer = view_.Viewer();
    if (!slot || !viewer || !view_.Document().Signatures().HasSignature(slot)) {
        selected_ = nullptr;
        return;
    }
    // PageChanged is emitted by hand after the jump. Through the constructor's connection, this
    // also checks the signatures of the new page.
    if (slot->page != view_.PageNo()) {
        VelinDllToPage(viewer, slot->page);
        emit view_.PageChanged(view_.PageNo());
    }
    selected_ = slot;
    ShowResult(slot);
    // The frame is set only if the viewer really landed on the slot's page.
    if (slot->page == view_.PageNo())
        view_.SetSelectionFrame(SignatureWindowBox(viewer, *slot));
}

void ViewSignatures::SelectInBand(const QRect &band, const QPoint &click)
{
    viewer_session *viewer = view_.Viewer();
    if (!viewer)
        return;
    view_.ClearSelection();
    selectedImage_.reset();
    // A click without a band becomes a 1x1 rectangle, and +1 makes the far edges exclusive. A
    // click at (10,20) asks the viewer about (10,20)-(11,21).
    const QRect area = band.isEmpty() ? QRect(click, QSize(1, 1)) : band;
    const int x0 = area.left(), y0 = area.top(), x1 = area.right() + 1, y1 = area.bottom() + 1;
    SignatureListPane *pane = view_.Window().SignaturePane();

    // The first call with null gives the number of signatures hit, and the second fills that many
    // records. Every hit is selected in the pane, and the frame is the union of their boxes.
    const int met = VelinDllSignIntersect(viewer, x0, y0, x1, y1, nullptr);
    if (met > 0) {
        std::vector<sign_info> records(static_cast<size_t>(met));
        VelinDllSignIntersect(viewer, x0, y0, x1, y1, records.data());
        QRect frame;
        for (const sign_info &record : records) {
            pane->SelectSignature(&record);
            frame |= SignatureWindowBox(viewer, record);
        }
        view_.SetSelectionFrame(frame);
        return;
    }

    // When no signature is hit, the tree goes back to its root and image annotations are tried.
    if (pane->Tree()->currentItem() != pane->Root())
        pane->Tree()->setCurrentItem(pane->Root());
    const int images = VelinDllImageList(viewer, nullptr);
    std::vector<image_info> list(static_cast<size_t>(std::max(images, 0)));
    // The image count from the sizing call must match the filling call, or nothing is chosen.
    if (images <= 0 || VelinDllImageList(viewer, list.data()) != images)
        return;
    const int page = view_.PageNo();
    // Images are tried from the end of the list, so where annotations overlap, the later one wins.
    // Only images on the shown page that contain the click point count; the band is not used.
    for (auto image = list.rbegin(); image != list.rend(); ++image) {
        const QRect box = ImageWindowBox(viewer, *image);
        if (image->page == page && box.contains(click)) {
            view_.SetSelectionFrame(box);
            selectedImage_ = *image;
            return;
        }
    }
}

void ViewSignatures::DeleteSelected()
{
    viewer_session *viewer = view_.Viewer();
    if (!viewer)
        return;
    ViewDocument &document = view_.Document();
    // This page is 1-based and is used only for the report.
    const int page = view_.PageNo() + 1;
    if (selectedImage_) {
        if (!Confirm("请确认要删除此批注吗？"))
            return;
        const image_info image = *selectedImage_;
        // image.page is 0-based like PageNo, so it is raised by one for the viewer's delete.
        VelinDllImageDelete(viewer, image.page + 1, std::string(wire::field_text(image.name)).c_str());
        view_.ClearSelection();
        VelinDllSearchCancel(viewer);
        document.SetModified(true);
        selectedImage_.reset();
        if (report_)
            report_("ClearAnnot", page);
        return;
    }

    if (!Confirm("请确认要删除此签章吗？"))
        return;
    WaitCursor wait;
    // While any signature is unsaved, no signature can be deleted.
    if (document.HasUnsavedSignature()) {
        Tell("文档中有未保存的签章，请先保存文档，再执行删除操作...");
        return;
    }
    SignatureTable &table = document.Signatures();
    if (!selected_ || !table.HasSignature(selected_))
        return;
    sign_info *slot = selected_;
    // The name is copied before the slot is freed, because the viewer's clear needs it after
    // FreeSignature. selected_ is dropped first, so nothing here keeps pointing at the freed slot.
    const std::string name(wire::field_text(slot->name));
    selected_ = nullptr;
    view_.ClearSelection();
    MainWindow &window = view_.Window();
    window.PropertiesPane()->ShowVerifyResult(nullptr);
    window.SignaturePane()->RemoveSignature(slot);
    table.FreeSignature(name);
    VelinDllSignClear(viewer, name.c_str());
    view_.update();
    document.SetModified(true);
    if (report_)
        report_("ClearSign", page);
}

void ViewSignatures::ShowSignatureCertificate()
{
    viewer_session *viewer = view_.Viewer();
    sign_info *slot = selected_;
    if (!viewer || !slot || !view_.Document().Signatures().HasSignature(slot))
        return;
    // Without the checked word, the slot is treated as not yet saved.
    if (!GetSlotWord(*slot, SlotWord::checked)) {
        Tell("尚未保存的签章，请先保存文档，再执行证书查看操作...");
        return;
    }
    const std::string name(wire::field_text(slot->name));
    const std::vector<unsigned char> bytes = ReadSignatureBytes(viewer, name.c_str(), nullptr);
    // readCertificate_ is ReadSignatureCertificate unless the parts gave another function. An
    // empty result ends with a message.
    const auto certificate = readCertificate_(bytes);
    if (!certificate) {
        Tell("验证签章证书失败，非有效的签章证书或者签章未做保存操作...");
        return;
    }
    CertDialog dialog(certificate->seal, QString::fromStdString(certificate->holder), filing_, &view_.Window(),
                      certificate->record ? &*certificate->record : nullptr);
    dialog.exec();
}

void ViewSignatures::ShowSealCertificate()
{
    const auto item = view_.Window().SealPane()->Selected();
    if (!item)
        return;
    KeySealInfo seal = item->info;
    // A key's own certificate record names its algorithm.
    if (!item->record)
        wire::copy_to_field(seal.algorithm, kSm2Sm3Algorithm);
    CertDialog dialog(seal, QString::fromStdString(item->displayName), filing_, &view_.Window(),
                      item->record ? &*item->record : nullptr);
    dialog.exec();
}

} // namespace qel::desktop::ui
