// The view's commands around the signatures of the open document and the
// seals of the seal pane: checking a signature (cached in its slot, shown as
// the tree icon, the page mark and the property pane), checking those of a
// page the view turns to and all of them, going to a signature chosen in the
// tree, choosing signatures and image annotations with a band in selection
// mode, deleting one, and the certificate dialog of a signature or a seal.
#ifndef QEL_DESKTOP_UI_VIEW_SIGNATURES_H
#define QEL_DESKTOP_UI_VIEW_SIGNATURES_H

#include "DocumentView.h"
#include "desktop/logic/seals/SealList.h"
#include "desktop/logic/signatures/SignatureCertificate.h"
#include "desktop/logic/signatures/SignatureCheck.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

namespace qel::desktop::ui {

class ViewSignatures : public QObject {
    Q_OBJECT
public:
    struct Parts {
        DocumentView &view;
        SignatureChecks checks;
        // Whether the certificate dialog offers the registry query.
        bool filing = true;
        // The seal pane's PIN change (ID_MOD_PIN); none: the program binds it.
        std::function<void(const SealListItem &seal)> changePin = {};
        // Takes the seal out of the seal pane (IDC_ESEAL_REMOVE, after the question).
        std::function<void(const SealListItem &seal)> removeSeal = {};
        // Reports a deletion ("ClearSign", "ClearAnnot") with the 1-based
        // page; none: nothing is reported.
        std::function<void(const char *title, int page)> report = {};
        // The certificate the dialog shows for a stored signature.
        std::function<std::optional<SignatureCertificate>(const std::vector<unsigned char> &signature)>
            readCertificate = ReadSignatureCertificate;
    };

    // Takes over IDC_SIGN_VERIFY, IDC_SIGN_VERIFY_ALL, IDC_SIGN_CLEAR,
    // IDC_SHOW_SIGN_CERT, ID_SHOW_UKEY_CERT, ID_MOD_PIN (when given),
    // IDC_ESEAL_REMOVE, the signature tree's choices, the view's page changes
    // and its selection bands.
    explicit ViewSignatures(Parts parts);

    // Checks the signature of the slot unless a passed check stands or it is
    // not saved, and shows the result; false when the slot is not an in-use
    // slot of the document's table.
    bool VerifySignature(sign_info *slot);
    // Checks every signature of the 0-based page.
    void VerifyPageSignatures(int page);
    // The signature chosen in the tree (null: the root).
    void GoToSignature(sign_info *slot);

    sign_info *Selected() const { return selected_; }
    std::optional<image_info> SelectedImage() const { return selectedImage_; }

    void DeleteSelected();
    void ShowSignatureCertificate();
    void ShowSealCertificate();

private:
    void SelectInBand(const QRect &band, const QPoint &click);
    void ShowResult(const sign_info *slot);
    // Checks the signatures, then says what came of each: the verdict with
    // the signer and the time, or why there is none.
    void VerifyAndTell(const QList<sign_info *> &checked);
    static QString ResultText(const sign_info &slot, bool &good);
    void Tell(const QString &text);
    bool Confirm(const QString &text);

    DocumentView &view_;
    SignatureChecks checks_;
    bool filing_;
    std::function<void(const char *, int)> report_;
    std::function<std::optional<SignatureCertificate>(const std::vector<unsigned char> &)> readCertificate_;
    sign_info *selected_ = nullptr;
    std::optional<image_info> selectedImage_;
};

} // namespace qel::desktop::ui

#endif
