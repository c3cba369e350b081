/*
 * Builds the certificate dialog from a seal record. The constructor fills two property lists, "一般"
 * and "详细信息", from the seal and, when a CertInfo record is given, from its issuer and key usage;
 * the validity dates are formatted once and shown on both tabs. The filing group holds a query
 * button and a status label, and is hidden unless filing is true. QueryFiling derives an
 * organisation code from the seal subject, queries the registry with it and the display name, and
 * writes the answer into the status label. Value reads a property back by exact name.
 */
#include "CertDialog.h"

#include "desktop/logic/seals/CertificateDetails.h"
#include "desktop/logic/text/SignDate.h"
#include "wire/Utf8Text.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace qel::desktop::ui {

namespace {
// Converts with the explicit byte length, so an embedded zero byte does not cut the text short.
QString Text(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The name becomes the object name, so the two lists can be told apart. Column 0 sizes to its
// content, and with ActionsContextMenu the context menu lists only actions added to the list.
QTreeWidget *PropertyList(const char *name)
{
    auto *list = new QTreeWidget;
    list->setObjectName(name);
    list->setColumnCount(2);
    list->setHeaderLabels({"Property", "Value"});
    list->setRootIsDecorated(false);
    list->setAlternatingRowColors(true);
    list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    return list;
}

// The value cell's tooltip shows the full value even when the column cuts it off; description,
// when given, becomes the tooltip of the name cell.
void AddProperty(QTreeWidget *list, const char *name, const QString &value, const char *description = nullptr)
{
    auto *item = new QTreeWidgetItem(list, {QString::fromUtf8(name), value});
    item->setToolTip(1, value);
    if (description)
        item->setToolTip(0, QString::fromUtf8(description));
}
} // namespace

CertDialog::CertDialog(const KeySealInfo &seal, const QString &display_name, bool filing, QWidget *parent,
                       const CertInfo *record)
    : QDialog(parent), seal_(seal), displayName_(display_name), tabs_(new QTabWidget),
      general_(PropertyList("GeneralList")), details_(PropertyList("DetailsList")), group_(new QGroupBox("备案信息")),
      query_(new QPushButton("\n备案\n查询")), status_(new QLabel)
{
    setObjectName("CertDialog");
    setWindowTitle("证书信息");
    tabs_->setObjectName("CertTabs");
    tabs_->setUsesScrollButtons(true);
    tabs_->addTab(general_, "一般");
    tabs_->addTab(details_, "详细信息");

    const QString begin = Text(FormatSignDate(wire::field_text(seal_.begintime)));
    const QString end = Text(FormatSignDate(wire::field_text(seal_.endtime)));
    AddProperty(general_, "持有人", display_name, "证书持有人");
    // Without a record, the issuer and usage rows are still added with empty values, so the tabs
    // always have the same rows.
    AddProperty(general_, "颁发者", record ? Text(std::string(wire::field_text(record->issuer))) : QString(),
                "证书颁发者");
    AddProperty(general_, "有效起始", begin);
    AddProperty(general_, "有效截至", end);
    AddProperty(general_, "使用方法", record ? Text(KeyUsageNames(*record)) : QString());

    AddProperty(details_, "UKey序列号", Text(std::string(wire::field_text(seal_.sn))));
    AddProperty(details_, "证书序列号", Text(CertificateSerial(seal_)));
    AddProperty(details_, "算法标识", Text(AlgorithmLabel(wire::field_text(seal_.algorithm))));
    AddProperty(details_, "主题", Text(std::string(wire::field_text(seal_.subject))));
    AddProperty(details_, "有效起始", begin);
    AddProperty(details_, "有效截至", end);
    // Stored lengths are clamped to [0, array size] before dumping: a pkLen of -3 dumps nothing,
    // and one larger than the array dumps only the whole array.
    AddProperty(details_, "公钥",
                Text(HexDump(seal_.pk, static_cast<size_t>(std::clamp(seal_.pkLen, 0, int(sizeof seal_.pk))))));
    AddProperty(details_, "证书数据",
                Text(HexDump(seal_.cert, static_cast<size_t>(std::clamp(seal_.certLen, 0, int(sizeof seal_.cert))))));

    auto *icon = new QLabel;
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto *note = new QLabel("此处显示证书的详细信息及其完整发行链。");
    note->setWordWrap(true);

    group_->setObjectName("FilingGroup");
    query_->setObjectName("FilingQuery");
    query_->setMinimumHeight(64);
    status_->setObjectName("FilingStatus");
    status_->setWordWrap(true);
    auto *filingRow = new QHBoxLayout(group_);
    filingRow->addWidget(query_);
    filingRow->addWidget(status_, 1);
    connect(query_, &QPushButton::clicked, this, &CertDialog::QueryFiling);
    // With filing false, the button and group are hidden but still built and connected, so
    // FilingButton and FilingGroup always return real widgets.
    if (!filing) {
        query_->hide();
        group_->hide();
    }

    auto *ok = new QPushButton("确定");
    ok->setObjectName("Ok");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *noteRow = new QHBoxLayout;
    noteRow->addWidget(icon);
    noteRow->addWidget(note, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addLayout(noteRow);
    layout->addWidget(group_);
    layout->addLayout(buttons);
    resize(520, 480);
}

QString CertDialog::Value(int tab, const QString &property) const
{
    // Matches the exact text of column 0 and takes the first hit; a missing property gives an
    // empty string.
    const QList<QTreeWidgetItem *> found = List(tab)->findItems(property, Qt::MatchExactly, 0);
    return found.isEmpty() ? QString() : found.first()->text(1);
}

void CertDialog::QueryFiling()
{
    // QuerySealFiling is called synchronously, so the wait cursor is shown for the whole query.
    // CRLF pairs are turned into single line breaks for the label.
    WaitCursor wait;
    const std::string code = OrganisationCode(wire::field_text(seal_.subject));
    const FilingAnswer answer = QuerySealFiling(code, displayName_.toStdString());
    status_->setText(Text(FilingStatusText(answer)).replace("\r\n", "\n"));
}

} // namespace qel::desktop::ui
