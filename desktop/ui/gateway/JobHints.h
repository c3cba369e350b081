// The keyword hints of a signing job drawn over the document view: dashed
// red boxes where the job wants its seals ("此处签章") and its time stamp
// ("此处添加时间戳") on the page shown, each hidden once a signature of the
// page covers it.
#ifndef QEL_DESKTOP_UI_JOB_HINTS_H
#define QEL_DESKTOP_UI_JOB_HINTS_H

#include "desktop/ui/view/DocumentView.h"
#include "desktop/logic/jobs/KeywordHints.h"
#include "desktop/logic/jobs/SigningJob.h"

#include <QObject>
#include <QRect>

#include <functional>
#include <vector>

namespace qel::desktop::ui {

class JobHints : public QObject {
    Q_OBJECT
public:
    // job: the running job while its document is shown, else null.
    JobHints(DocumentView &view, std::function<const SigningJob *()> job);

    // Reads the hints of the 0-based page (none outside a job).
    void Refresh(int page);
    const KeywordHints &Hints() const { return hints_; }

    struct Box {
        QRect rect;
        bool timestamp = false;
    };
    // The hint boxes drawn now, in view pixels.
    std::vector<Box> VisibleBoxes() const;

private:
    void Draw(QPainter &painter) const;
    bool CoveredBySignature(const QRect &box) const;

    DocumentView &view_;
    std::function<const SigningJob *()> job_;
    KeywordHints hints_;
    int page_ = -1;
    bool ofd_ = false; // the document is an OFD package
};

} // namespace qel::desktop::ui

#endif
