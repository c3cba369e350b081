/*
 * Builds the dock pane that shows one signature's verification result: a toolbar whose two actions
 * trigger the shared commands, and a two-column tree of fixed property rows grouped under bold
 * headings. ShowVerifyResult turns the result into texts with DescribeVerifyResult and writes each
 * text into the row found by its exact name. Value reads a row back the same way. Row heights
 * follow the width of the value column through the WrappedRows delegate, and each column resize
 * posts a relayout so the heights are measured again.
 */
#include "SignaturePropertiesPane.h"

#include "desktop/logic/signatures/SignatureProperties.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace qel::desktop::ui {

namespace {
// One row: the heading it goes under, its name (which is also the lookup key of ShowVerifyResult
// and Value) and its tooltip and status text.
struct Property {
    const char *group, *name, *description;
};
// Rows in display order. Only consecutive entries with the same group share a heading, so the
// table gives two headings: five rows under the first and one under the second.
constexpr Property kProperties[] = {
    {"签章信息", "签章有效性", "签章有效性"}, {"签章信息", "签章人", "签章持有人信息"},
    {"签章信息", "原因", "签章原因信息"},     {"签章信息", "时间", "签章时间信息"},
    {"签章信息", "位置", "签章位置信息"},     {"文档有效性", "文档是否被修改", "签章以来文档是否被修改"},
};

// Converts using the string's size rather than scanning for a terminator.
QString Text(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Rows as high as their texts wrapped to their columns' widths: a tree view
// asks its delegate without the width, which leaves every row one line high.
class WrappedRows : public QStyledItemDelegate {
public:
    explicit WrappedRows(QTreeView *view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem wrapped = option;
        // Measures against a rect as wide as the item's column, with at least 1 pixel, so the base
        // delegate wraps the text to that width.
        wrapped.rect = QRect(0, 0, std::max(view_->columnWidth(index.column()), 1), 1);
        return QStyledItemDelegate::sizeHint(wrapped, index);
    }

private:
    QTreeView *view_;
};
} // namespace

SignaturePropertiesPane::SignaturePropertiesPane(CommandSet &commands, QWidget *parent)
    : QDockWidget("签章信息", parent), list_(new QTreeWidget), bar_(new QToolBar)
{
    setObjectName("SignaturePropertiesPane");
    bar_->setObjectName("PropertiesCommandBar");
    bar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction *verify = bar_->addAction(commands.Action(IDC_SIGN_VERIFY)->icon(), "验证签章");
    verify->setObjectName("PropertiesVerify");
    // The handlers keep a reference to commands, so the CommandSet must outlive the pane.
    connect(verify, &QAction::triggered, this, [&commands] { commands.Trigger(IDC_SIGN_VERIFY); });
    QAction *cert = bar_->addAction(commands.Action(IDC_SHOW_SIGN_CERT)->icon(), "显示证书");
    cert->setObjectName("PropertiesShowCert");
    connect(cert, &QAction::triggered, this, [&commands] { commands.Trigger(IDC_SHOW_SIGN_CERT); });

    list_->setObjectName("PropertyList");
    list_->setColumnCount(2);
    list_->setHeaderLabels({"Property", "Value"});
    list_->setAlternatingRowColors(true);
    list_->setRootIsDecorated(true);
    // The name column fits its longest name, and the value column takes the rest of the width.
    list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The pane is narrow: a value wraps onto more lines rather than being
    // cut (a verdict, the signer with the organisation, a time with its
    // zone), and the rows follow the value column's width.
    list_->header()->setStretchLastSection(true);
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setItemDelegate(new WrappedRows(list_));
    // Posted through the event loop instead of being run inside the resize signal. The relayout
    // asks WrappedRows again for each row, so row heights follow the new column width.
    connect(list_->header(), &QHeaderView::sectionResized, list_,
            [this] { QMetaObject::invokeMethod(list_, &QTreeView::doItemsLayout, Qt::QueuedConnection); });
    QTreeWidgetItem *group = nullptr;
    for (const Property &p : kProperties) {
        // A new heading is made only when the group text differs from the previous row's.
        if (!group || group->text(0) != QString::fromUtf8(p.group)) {
            group = new QTreeWidgetItem(list_, QStringList(QString::fromUtf8(p.group)));
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
            // The heading spans both columns and starts expanded.
            group->setFirstColumnSpanned(true);
            group->setExpanded(true);
        }
        auto *item = new QTreeWidgetItem(group, QStringList(QString::fromUtf8(p.name)));
        item->setToolTip(0, QString::fromUtf8(p.description));
        item->setStatusTip(0, QString::fromUtf8(p.description));
    }

    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addWidget(list_);
    setWidget(body);
}

void SignaturePropertiesPane::ShowVerifyResult(const verify_result *result)
{
    const SignatureProperties p = DescribeVerifyResult(result);
    const std::pair<const char *, const std::string *> values[] = {
        {"签章有效性", &p.validity}, {"签章人", &p.signer}, {"原因", &p.reason},
        {"时间", &p.time},           {"位置", &p.location}, {"文档是否被修改", &p.modified},
    };
    // A name with no row is skipped. Only the first match is written, so row names must be unique
    // across groups.
    for (const auto &[name, value] : values) {
        const auto found = list_->findItems(QString::fromUtf8(name), Qt::MatchExactly | Qt::MatchRecursive, 0);
        if (found.isEmpty())
            continue;
        found.first()->setText(1, Text(*value));
        found.first()->setToolTip(1, Text(*value));
    }
    // Measures the rows again now that their texts have changed; otherwise a longer value would
    // stay in a row sized for the old text.
    list_->doItemsLayout();
}

QString SignaturePropertiesPane::Value(const QString &property) const
{
    const auto found = list_->findItems(property, Qt::MatchExactly | Qt::MatchRecursive, 0);
    // Returns an empty string both for an unknown property and for a row that has no value yet.
    return found.isEmpty() ? QString() : found.first()->text(1);
}

} // namespace qel::desktop::ui
