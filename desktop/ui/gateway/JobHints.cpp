/*
 * Draws the running job's keyword hints over the document view: Refresh, run on each PageChanged,
 * finds where the job's seal and time-stamp keywords lie on the page, and Draw, installed as an
 * overlay, paints the boxes VisibleBoxes computes from them in view pixels, leaving out those a
 * signature on that page already covers. hints_, page_ and ofd_ carry the last Refresh to the
 * paints after it.
 */
#include "JobHints.h"

#include "desktop/logic/signatures/SignatureSlot.h"

#include <QPainter>

namespace qel::desktop::ui {

namespace {
const QColor kHintColor(255, 0, 0);

QRect ToRect(const HintBox &box)
{
    // HintBox ends are exclusive while QRect's corner points are inclusive: x0 10 and x1 20 give a
    // width of 10.
    return QRect(QPoint(box.x0, box.y0), QPoint(box.x1 - 1, box.y1 - 1));
}
} // namespace

JobHints::JobHints(DocumentView &view, std::function<const SigningJob *()> job)
    : QObject(&view), view_(view), job_(std::move(job))
{
    view_.AddOverlay([this](QPainter &painter) { Draw(painter); });
    connect(&view_, &DocumentView::PageChanged, this, &JobHints::Refresh);
}

void JobHints::Refresh(int page)
{
    // Cleared first, so a page shown outside a job or without a sign-on keyword draws nothing.
    hints_ = {};
    page_ = page;
    const SigningJob *job = job_();
    viewer_session *viewer = view_.Viewer();
    if (job && viewer && !job->signOnKeyword.empty()) {
        ofd_ = DocumentExtensionOf(view_.Document().Path().toStdString()) == ".ofd";
        const int resolution = VelinDllGetCurrentDPI(viewer);
        // The viewer numbers pages from 1, hence page + 1.
        hints_ =
            FindKeywordHints(PageTextLines(viewer, page + 1, resolution), job->signOnKeyword, job->timestampKeyword);
    }
    // Repaints even when nothing was found, so boxes of an earlier page go away.
    view_.update();
}

bool JobHints::CoveredBySignature(const QRect &box) const
{
    viewer_session *viewer = view_.Viewer();
    SignatureTable &table = view_.Document().Signatures();
    for (int k = 0; k < SignatureTable::kSlots; ++k) {
        const sign_info &slot = table.At(k);
        // Only slots holding a signature on the hinted page can hide a hint.
        if (!table.HasSignature(&slot) || slot.page != page_)
            continue;
        if (SignatureWindowBox(viewer, slot).intersects(box))
            return true;
    }
    return false;
}

std::vector<JobHints::Box> JobHints::VisibleBoxes() const
{
    std::vector<Box> boxes;
    viewer_session *viewer = view_.Viewer();
    const SigningJob *job = job_();
    // No boxes once the viewer shows another page than the one the hints were read for.
    if (!viewer || !job || job->signOnKeyword.empty() || VelinDllPageNo(viewer) != page_)
        return boxes;
    const int resolution = VelinDllGetCurrentDPI(viewer);
    for (const velinm_rect &line : hints_.seals) {
        const QRect box = ToRect(SealHintBox(HintLineInWindow(viewer, page_ + 1, line, resolution, ofd_), resolution));
        if (!CoveredBySignature(box))
            boxes.push_back({box, false});
    }
    if (hints_.timestamp) {
        const QRect box =
            ToRect(TimestampHintBox(HintLineInWindow(viewer, page_ + 1, *hints_.timestamp, resolution, ofd_),
                                    resolution));
        if (!CoveredBySignature(box))
            boxes.push_back({box, true});
    }
    return boxes;
}

void JobHints::Draw(QPainter &painter) const
{
    painter.save();
    for (const Box &box : VisibleBoxes()) {
        painter.setPen(QPen(kHintColor, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.rect);
        QFont font = painter.font();
        // Sizes as the boxes give them: a tenth of a point per unit.
        const double tenths = box.timestamp ? box.rect.height() * 6.0 : box.rect.width() * 1.5;
        // 1 point is the floor for boxes too small to give more.
        font.setPointSizeF(std::max(1.0, tenths / 10));
        painter.setFont(font);
        // TextDontClip lets the text run past a box too small for it.
        painter.drawText(box.rect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip,
                         box.timestamp ? "此处添加时间戳" : "此处签章");
    }
    painter.restore();
}

} // namespace qel::desktop::ui
