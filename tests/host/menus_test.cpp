// The main menu as the add-in finds and extends it.
#include "hostfixture.h"

namespace hosttest {
namespace {

// Lists the direct items of one menu in their order, without going into submenus. It reads the
// host's own items, so the result does not depend on the interfaces under test.
std::vector<std::string> ItemNames(const MenuItem& Menu) {
    std::vector<std::string> Names;
    for (const auto& Item : Menu.Items())
        Names.push_back(Item->Name);
    return Names;
}

TEST(MenuTest, ProjectManagerItemIsAtIndexThreeOfView) {
    Host H;
    TRef<TIMainMenuIntf> Menu(H.ToolServices()->GetMainMenu());
    ASSERT_TRUE(Menu);
    // The search goes down into the submenus: the item is found from the main menu though it sits
    // inside ViewMenu.
    TRef<TIMenuItemIntf> PrjMgr(Menu->FindMenuItem("ViewPrjMgrItem"));
    ASSERT_TRUE(PrjMgr);
    EXPECT_EQ(PrjMgr->GetIndex(), 3);
    TRef<TIMenuItemIntf> View(PrjMgr->GetParent());
    TRef<TIMenuItemIntf> Root(View->GetParent());
    TRef<TIMenuItemIntf> Items(Menu->GetMenuItems());
    ASSERT_TRUE(Root);
    // Reaching an item by two ways gives the same interface object, so an add-in can compare
    // pointers to recognise it.
    EXPECT_EQ(Root.Get(), Items.Get());
    EXPECT_EQ(Root->GetParent(), nullptr);
    EXPECT_EQ(ItemNames(*H.MenuBar()),
              (std::vector<std::string>{"FileMenu", "EditMenu", "ViewMenu", "ComponentMenu"}));
    EXPECT_EQ(View->GetIndex(), 2);
    EXPECT_EQ(Menu->FindMenuItem("NoSuchItem"), nullptr);
}

TEST(MenuTest, InsertItemPutsTheItemAtTheIndexAndKeepsItsSettings) {
    Host H;
    TRef<TIMainMenuIntf> Menu(H.ToolServices()->GetMainMenu());
    TRef<TIMenuItemIntf> PrjMgr(Menu->FindMenuItem("ViewPrjMgrItem"));
    TRef<TIMenuItemIntf> View(PrjMgr->GetParent());
    // The project manager item is at 3, so the new one is asked for at 4, and ViewObjInspItem
    // moves from 4 to 5.
    TRef<TIMenuItemIntf> Inserted(View->InsertItem(PrjMgr->GetIndex() + 1, "Arbo&lyn",
                                                   "ViewArbolynItem", "a hint", 16449, 7, 2,
                                                   MenuFlags({mfEnabled, mfVisible}), nullptr));
    ASSERT_TRUE(Inserted);
    EXPECT_EQ(Inserted->GetIndex(), 4);
    EXPECT_EQ(ItemNames(*H.FindMenuItem("ViewMenu")),
              (std::vector<std::string>{"ViewProjectSourceItem", "ViewUnitsItem", "ViewFormsItem",
                                        "ViewPrjMgrItem", "ViewArbolynItem", "ViewObjInspItem"}));
    MenuItem* Item = H.FindMenuItem("ViewArbolynItem");
    EXPECT_EQ(Item->Caption, "Arbo&lyn");
    EXPECT_EQ(Item->Hint, "a hint");
    EXPECT_EQ(Item->ShortCut, 16449);
    EXPECT_EQ(Item->Context, 7);
    EXPECT_EQ(Item->GroupIndex, 2);
    // The enabled and visible flags together make 6, the number passed directly by other tests in
    // this file.
    EXPECT_EQ(Item->Flags, 6u);
    TRef<TIMenuItemIntf> Parent(Inserted->GetParent());
    EXPECT_EQ(Parent.Get(), View.Get());
    // Out of range: appended.
    TRef<TIMenuItemIntf> Last(View->InsertItem(99, "Last", "LastItem", "", 0, 0, 0, 0, nullptr));
    EXPECT_EQ(Last->GetIndex(), 6);
}

TEST(MenuTest, ClickCallsTheHandlerWithTheHostsOwnReference) {
    Host H;
    TRef<TIMainMenuIntf> Menu(H.ToolServices()->GetMainMenu());
    TRef<TIMenuItemIntf> View(Menu->FindMenuItem("ViewMenu"));
    // The pointers are kept without a reference of their own. They stay usable because Inserted
    // holds the same object.
    std::vector<TIMenuItemIntf*> Senders;
    TRef<TIMenuItemIntf> Inserted(
        View->InsertItem(0, "X", "XItem", "", 0, 0, 0, 6,
                         [&](TIMenuItemIntf* Sender) { Senders.push_back(Sender); }));
    // Taken before the clicks, so that a reference counted for Sender would show as a difference
    // afterwards.
    int Held = H.Ledger().Outstanding();
    EXPECT_TRUE(H.ClickMenuItem("XItem"));
    EXPECT_TRUE(H.ClickMenuItem("XItem"));
    ASSERT_EQ(Senders.size(), 2u);
    EXPECT_EQ(Senders[0], Inserted.Get());
    EXPECT_EQ(Senders[0]->GetIndex(), 0);
    // The handler does not release Sender, and the host counted none for it.
    EXPECT_EQ(H.Ledger().Outstanding(), Held);
    // The answer tells whether the item could be chosen, not whether a handler ran: an unknown
    // name gives false, and an item without a handler gives true.
    EXPECT_FALSE(H.ClickMenuItem("NoSuchItem"));
    EXPECT_TRUE(H.ClickMenuItem("ViewPrjMgrItem")); // the host's own, without handler
}

TEST(MenuTest, DisabledItemCannotBeChosen) {
    Host H;
    TRef<TIMainMenuIntf> Menu(H.ToolServices()->GetMainMenu());
    TRef<TIMenuItemIntf> View(Menu->FindMenuItem("ViewMenu"));
    int Clicks = 0;
    // Made visible but not enabled, which is enough to refuse the click before the handler is
    // called.
    TRef<TIMenuItemIntf> Inserted(View->InsertItem(
        0, "X", "XItem", "", 0, 0, 0, MenuFlags({mfVisible}), [&](TIMenuItemIntf*) { ++Clicks; }));
    EXPECT_FALSE(H.ClickMenuItem("XItem"));
    EXPECT_EQ(Clicks, 0);
}

TEST(MenuTest, AnErrorOutOfAClickHandlerIsReported) {
    Host H;
    TRef<TIMainMenuIntf> Menu(H.ToolServices()->GetMainMenu());
    TRef<TIMenuItemIntf> View(Menu->FindMenuItem("ViewMenu"));
    TRef<TIMenuItemIntf> Inserted(
        View->InsertItem(0, "X", "XItem", "", 0, 0, 0, 6,
                         [](TIMenuItemIntf*) { throw std::runtime_error("window failed"); }));
    std::vector<std::string> Shown;
    H.Events.OnError = [&](const std::string& Message) { Shown.push_back(Message); };
    // The click still counts as made. The exception stops at the host, which passes its message to
    // OnError and keeps it in Errors.
    EXPECT_TRUE(H.ClickMenuItem("XItem"));
    EXPECT_EQ(Shown, (std::vector<std::string>{"window failed"}));
    EXPECT_EQ(H.Errors(), Shown);
}

TEST(MenuTest, DestroyedItemLeavesTheMenuAndItsInterfaceAnswersNone) {
    Host H;
    TRef<TIMainMenuIntf> Menu(H.ToolServices()->GetMainMenu());
    TRef<TIMenuItemIntf> View(Menu->FindMenuItem("ViewMenu"));
    // Inserted keeps its reference after the item is destroyed, which is what allows the calls
    // below on an interface whose item is gone.
    TRef<TIMenuItemIntf> Inserted(View->InsertItem(0, "X", "XItem", "", 0, 0, 0, 6, nullptr));
    EXPECT_TRUE(Inserted->DestroyMenuItem());
    EXPECT_EQ(H.FindMenuItem("XItem"), nullptr);
    // Without an item the answers are -1, null and false, and nothing can be inserted below it.
    EXPECT_EQ(Inserted->GetIndex(), -1);
    EXPECT_EQ(Inserted->GetParent(), nullptr);
    EXPECT_EQ(Inserted->InsertItem(0, "Y", "YItem", "", 0, 0, 0, 6, nullptr), nullptr);
    EXPECT_FALSE(Inserted->DestroyMenuItem());
    TRef<TIMenuItemIntf> Root(Menu->GetMenuItems());
    // The root of the menu is the host's and cannot be destroyed.
    EXPECT_FALSE(Root->DestroyMenuItem());
}

TEST(MenuTest, HostWithoutProjectManagerItemOrMainMenu) {
    // The second option gives the host a main menu and the third gives it the project manager
    // item.
    Host NoItem(HostOptions{nullptr, true, false});
    TRef<TIMainMenuIntf> Menu(NoItem.ToolServices()->GetMainMenu());
    ASSERT_TRUE(Menu);
    EXPECT_EQ(Menu->FindMenuItem("ViewPrjMgrItem"), nullptr);
    // Only the one item is missing; the View menu around it is still there.
    EXPECT_NE(NoItem.FindMenuItem("ViewMenu"), nullptr);

    Host NoMenu(HostOptions{nullptr, false, true});
    // With no main menu the interface is null, so an add-in has to test it before searching for an
    // item.
    EXPECT_EQ(NoMenu.ToolServices()->GetMainMenu(), nullptr);
    EXPECT_EQ(NoMenu.MenuBar(), nullptr);
    EXPECT_FALSE(NoMenu.ClickMenuItem("ViewPrjMgrItem"));
}

} // namespace
} // namespace hosttest
