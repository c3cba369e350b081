/*
 * Tests the three docked panes on their own, each built over a CommandSet made from the gateway
 * client's command table. The signature list pane is checked for its tree of signatures and their
 * detail lines, selection by click or by name and page, icons, removal and context menu. The
 * properties pane is checked for how it shows a verify result and for the commands its bar sends.
 * The seal list pane is checked for its order, its menus by place, removal, and its unlock button
 * for locked keys. Tests that click or ask for a menu at a point show the pane first, so items
 * have real geometry.
 */
#include "desktop/ui/shell/CommandSet.h"
#include "desktop/ui/shell/SealListPane.h"
#include "desktop/ui/shell/SignatureListPane.h"
#include "desktop/ui/shell/SignaturePropertiesPane.h"
#include "desktop/logic/signatures/SignatureSlot.h"
#include "wire/Utf8Text.h"

#include "QtTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <array>

using namespace qel::desktop;
using namespace qel::desktop::ui;
using qel::desktop::test::ListedSeal;
using qel::desktop::test::TableSlot;

namespace {

// Collects the first-column text of the item's direct children, in order.
QStringList Texts(const QTreeWidgetItem *item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

// The pane and its commands, shown so that clicks land.
struct SignaturePaneFixture {
    // Shows the pane and waits until it is exposed, so visualItemRect and mouse clicks use real
    // geometry; the wait's result is ignored.
    SignaturePaneFixture() : pane(commands)
    {
        pane.resize(300, 400);
        pane.show();
        (void)QTest::qWaitForWindowExposed(&pane);
    }
    // Clicks the item; true once it made `selects` the current item and the
    // pane posted the signature `goes_to`.
    bool Click(QTreeWidgetItem *item, QTreeWidgetItem *selects, sign_info *goes_to, QSignalSpy &gotos)
    {
        // The item is scrolled into view and the layout is settled before its rectangle's centre
        // is clicked.
        QTreeWidget *tree = pane.Tree();
        tree->scrollToItem(item);
        tree->doItemsLayout();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        // Selection and GotoSignature can arrive after the click returns, so the check waits up to
        // 2000 ms, and only the last recorded GotoSignature is compared.
        return QTest::qWaitFor(
            [&] {
                return tree->currentItem() == selects && !gotos.isEmpty() &&
                       gotos.last().at(0).value<sign_info *>() == goes_to;
            },
            2000);
    }
    // commands is declared before pane, so it exists when the pane's constructor receives it.
    CommandSet commands{GatewayClientCommands()};
    SignatureListPane pane;
};

} // namespace

TEST(SignatureListPane, EachSignatureShowsItsFieldBoxAndPage)
{
    CommandSet commands(GatewayClientCommands());
    SignatureListPane pane(commands);
    // Page index 2 is shown as page 3, and the first signature as number 1: the pane counts from
    // 1.
    sign_info slot = TableSlot("sf_1-20240102030405", 2);
    pane.AddSignature(0, &slot);
    // Adding a signature sets its slot's verified word to 1.
    EXPECT_EQ(GetSlotWord(slot, SlotWord::verified), 1);
    ASSERT_EQ(pane.Root()->childCount(), 1);
    QTreeWidgetItem *item = pane.Root()->child(0);
    EXPECT_EQ(pane.Root()->text(0), "签章列表");
    EXPECT_EQ(item->text(0), "签章：1");
    EXPECT_EQ(Texts(item), QStringList({"签名域：sf_1-20240102030405", "域位置：10,21,110,121", "页面号：3"}));
    EXPECT_TRUE(pane.Root()->isExpanded());
    EXPECT_TRUE(item->isExpanded());
}

TEST(SignatureListPane, ClickingADetailLineSelectsItsSignature)
{
    SignaturePaneFixture f;
    std::array<sign_info, 2> table = {TableSlot("sf_1", 0), TableSlot("sf_2", 1)};
    f.pane.AddSignature(0, &table[0]);
    f.pane.AddSignature(1, &table[1]);
    QSignalSpy gotos(&f.pane, &SignatureListPane::GotoSignature);
    QSignalSpy cleared(&f.pane, &SignatureListPane::PropertiesCleared);

    QTreeWidgetItem *second = f.pane.Root()->child(1);
    // Clicking a detail line makes its parent signature current and posts that signature.
    EXPECT_TRUE(f.Click(second->child(2), second, &table[1], gotos)); // "页面号：2"
    EXPECT_TRUE(f.Click(f.pane.Root()->child(0), f.pane.Root()->child(0), &table[0], gotos));
    cleared.clear();
    // Clicking the root makes it current, posts a null signature and clears the properties exactly
    // once.
    EXPECT_TRUE(f.Click(f.pane.Root(), f.pane.Root(), nullptr, gotos));
    EXPECT_EQ(cleared.size(), 1);
}

TEST(SignatureListPane, TheSameNameOnTwoPagesIsFoundByNameAndPage)
{
    CommandSet commands(GatewayClientCommands());
    SignatureListPane pane(commands);
    std::array<sign_info, 3> table = {TableSlot("sf_1-across_0", 0), TableSlot("sf_1-across_0", 1),
                                      TableSlot("other", 1)};
    for (int i = 0; i < 3; ++i)
        pane.AddSignature(i, &table[static_cast<size_t>(i)]);

    // SelectSignature matches both name and page, so table[1] finds the second item and not the
    // first, which has the same name.
    EXPECT_EQ(pane.SelectSignature(&table[1]), pane.Root()->child(1));
    EXPECT_EQ(pane.Tree()->currentItem(), pane.Root()->child(1));
    EXPECT_TRUE(pane.SetSignatureIcon(&table[1], SignatureListPane::changedIcon));
    // Different cache keys show that the changed icon differs from the icon of the first item.
    EXPECT_EQ(pane.Root()->child(1)->icon(0).cacheKey() == pane.Root()->child(0)->icon(0).cacheKey(), false);
    // Same name, but page 7: nothing matches, so selecting and setting an icon both fail.
    sign_info missing = TableSlot("sf_1-across_0", 7);
    EXPECT_FALSE(pane.SelectSignature(&missing));
    EXPECT_FALSE(pane.SetSignatureIcon(&missing, SignatureListPane::goodIcon));

    // Removal goes by name alone and takes the first.
    pane.RemoveSignature(&table[1]);
    ASSERT_EQ(pane.Root()->childCount(), 2);
    EXPECT_EQ(pane.Slots(), QList<sign_info *>({&table[1], &table[2]}));
    pane.Clear();
    EXPECT_EQ(pane.Root()->childCount(), 0);
}

TEST(SignatureListPane, ContextMenuOnlyOverASignature)
{
    SignaturePaneFixture f;
    sign_info slot = TableSlot("sf_1", 0);
    f.pane.AddSignature(0, &slot);
    QTreeWidget *tree = f.pane.Tree();
    QTreeWidgetItem *item = f.pane.Root()->child(0);
    // ContextMenuAt takes a viewport point. Over a signature it makes that item current and
    // returns the SIGNATURE menu; over the root or a detail line it returns null.
    QMenu *menu = f.pane.ContextMenuAt(tree->visualItemRect(item).center());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->objectName(), "SIGNATURE");
    EXPECT_EQ(tree->currentItem(), item);
    QStringList items;
    for (QAction *action : menu->actions())
        items << action->text();
    EXPECT_EQ(items, QStringList({"验证所有签章", "显示此签章证书", "验证此签章", "删除此签章"}));
    EXPECT_FALSE(f.pane.ContextMenuAt(tree->visualItemRect(f.pane.Root()).center()));
    EXPECT_FALSE(f.pane.ContextMenuAt(tree->visualItemRect(item->child(0)).center()));
}

TEST(SignaturePropertiesPane, ShowsTheResultAndEmptiesForNone)
{
    CommandSet commands(GatewayClientCommands());
    SignaturePropertiesPane pane(commands);
    verify_result result{};
    // cert_result 6 is what selects the validity text checked below.
    result.cert_result = 6;
    qel::wire::copy_to_field(result.cn, "张三");
    qel::wire::copy_to_field(result.m, "D:20240102030405+08'00'");
    qel::wire::copy_to_field(result.reason, "同意");
    qel::wire::copy_to_field(result.location, "北京");
    pane.ShowVerifyResult(&result);
    EXPECT_EQ(pane.Value("签章有效性"), "颁发机构未知");
    EXPECT_EQ(pane.Value("签章人"), "张三");
    EXPECT_EQ(pane.Value("原因"), "同意");
    // The date string D:20240102030405+08'00' is shown as 2024-01-02 03:04:05+0800.
    EXPECT_EQ(pane.Value("时间"), "2024-01-02 03:04:05+0800");
    EXPECT_EQ(pane.Value("位置"), "北京");
    EXPECT_EQ(pane.Value("文档是否被修改"), "否");
    EXPECT_EQ(pane.List()->headerItem()->text(0), "Property");
    EXPECT_EQ(pane.List()->headerItem()->text(1), "Value");

    // Given a null result, every property reads as empty.
    pane.ShowVerifyResult(nullptr);
    for (const char *property : {"签章有效性", "签章人", "原因", "时间", "位置", "文档是否被修改"})
        EXPECT_EQ(pane.Value(property), "") << property;
}

TEST(SignaturePropertiesPane, CommandBarSendsVerifyAndCertificateCommands)
{
    CommandSet commands(GatewayClientCommands());
    SignaturePropertiesPane pane(commands);
    QList<int> ran;
    // Each handler records the id of the command it handles, so the list shows which command each
    // bar action sent and in what order.
    commands.SetHandler(IDC_SIGN_VERIFY, [&] { ran << 1055; });
    commands.SetHandler(IDC_SHOW_SIGN_CERT, [&] { ran << 32872; });
    pane.findChild<QAction *>("PropertiesVerify")->trigger();
    pane.findChild<QAction *>("PropertiesShowCert")->trigger();
    EXPECT_EQ(ran, QList<int>({1055, 32872}));
}

TEST(SealListPane, NewestSealFirstAndMenusByPlace)
{
    CommandSet commands(GatewayClientCommands());
    SealListPane pane(commands);
    pane.resize(200, 400);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    // SN1 is inserted first and SN2 second; the newest comes first, so row 0 reads 章SN2.
    for (const char *serial : {"SN1", "SN2"}) {
        QImage picture(96, 96, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        pane.InsertSeal(ListedSeal(serial, QString("章%1").arg(serial), picture));
    }
    ASSERT_EQ(pane.Count(), 2);
    EXPECT_EQ(pane.List()->item(0)->text(), "章SN2");
    EXPECT_EQ(pane.Selected(), nullptr);

    QListWidgetItem *first = pane.List()->item(0);
    // A point over a seal makes that seal the selected one and gives the CERT menu.
    QMenu *menu = pane.ContextMenuAt(pane.List()->visualItemRect(first).center());
    EXPECT_EQ(menu->objectName(), "CERT");
    EXPECT_EQ(pane.Selected(), pane.SealAt(0));
    QStringList items;
    for (QAction *action : menu->actions())
        items << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(items, QStringList({"显示证书信息", "修改密码", "-", "从列表中移除"}));
    const QRect last = pane.List()->visualItemRect(pane.List()->item(pane.Count() - 1));
    // A point one item height below the last seal's bottom is empty list area, confirmed by itemAt
    // returning null, and gives the ESEAL menu there.
    const QPoint belowTheSeals(last.center().x(), last.bottom() + last.height());
    ASSERT_EQ(pane.List()->itemAt(belowTheSeals), nullptr);
    EXPECT_EQ(pane.ContextMenuAt(belowTheSeals)->objectName(), "ESEAL");

    // A menu item runs its command when the command has a handler.
    int removals = 0;
    commands.SetHandler(IDC_ESEAL_REMOVE, [&] { ++removals; });
    // aboutToShow is emitted as a real popup would emit it, now that IDC_ESEAL_REMOVE has a
    // handler, before the menu's last entry is triggered.
    emit menu->aboutToShow();
    menu->actions().last()->trigger();
    EXPECT_EQ(removals, 1);

    // RemoveSeal reports whether a seal with that serial was listed; the second call finds none.
    EXPECT_TRUE(pane.RemoveSeal("SN2"));
    EXPECT_FALSE(pane.RemoveSeal("SN2"));
    EXPECT_EQ(pane.Count(), 1);
    EXPECT_EQ(pane.List()->item(0)->text(), "章SN1");
}

// Keys whose PIN prompt was dismissed: one is asked for at a click, several
// are chosen from the button's menu; none hides the button.
TEST(SealListPane, TheUnlockButtonOffersTheLockedKeys)
{
    CommandSet commands(GatewayClientCommands());
    SealListPane pane(commands);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QSignalSpy asked(&pane, &SealListPane::UnlockRequested);
    QToolButton *unlock = pane.UnlockButton();
    EXPECT_FALSE(unlock->isVisible());

    // With one locked key the button shows with no menu, and a click asks for that key directly.
    pane.SetLockedKeys({"SN1"});
    ASSERT_TRUE(unlock->isVisible());
    EXPECT_EQ(unlock->menu(), nullptr);
    QTest::mouseClick(unlock, Qt::LeftButton);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.takeFirst().at(0).toString(), "SN1");

    // With two keys the label gives the count, and the menu offers one entry per key in the order
    // given.
    pane.SetLockedKeys({"SN1", "SN2"});
    EXPECT_EQ(unlock->text(), "解锁2个UKey的印章...");
    ASSERT_TRUE(unlock->menu());
    QStringList offered;
    for (QAction *key : unlock->menu()->actions())
        offered << key->text();
    EXPECT_EQ(offered, (QStringList{"UKey SN1", "UKey SN2"}));
    unlock->menu()->actions().last()->trigger();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.takeFirst().at(0).toString(), "SN2");

    // An empty list hides the button again.
    pane.SetLockedKeys({});
    EXPECT_FALSE(unlock->isVisible());
}
