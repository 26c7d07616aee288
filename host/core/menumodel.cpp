/*
 * Implements the menu tree and builds the host's own main menu from a table. Each item owns its
 * children through unique pointers, while the link back to the parent is a plain pointer that
 * Insert sets and Detach clears. MakeMainMenu walks the table once, hanging menus on a nameless
 * root and items on the menu last made, so the order of the table decides the shape of the tree.
 */
#include "host/core/menumodel.h"

namespace hostcore {

MenuItem::MenuItem(std::string ACaption, std::string AName)
    : Caption(std::move(ACaption)), Name(std::move(AName)) {}

// Searches the parent's list on each call, since positions shift as siblings come and go. The root
// and a detached item have no parent and answer -1.
int MenuItem::Index() const {
    if (!FParent)
        return -1;
    for (std::size_t I = 0; I < FParent->FItems.size(); ++I)
        if (FParent->FItems[I].get() == this)
            return int(I);
    return -1;
}

// An Index equal to the number of items is still in range and also lands at the end. The returned
// pointer stays good while the tree owns the item, because moving the unique pointer does not move
// the item.
MenuItem* MenuItem::Insert(int Index, std::unique_ptr<MenuItem> Item) {
    Item->FParent = this;
    MenuItem* Result = Item.get();
    if (Index < 0 || std::size_t(Index) > FItems.size())
        FItems.push_back(std::move(Item));
    else
        FItems.insert(FItems.begin() + Index, std::move(Item));
    return Result;
}

MenuItem* MenuItem::Add(const std::string& ACaption, const std::string& AName) {
    return Insert(-1, std::make_unique<MenuItem>(ACaption, AName));
}

// An empty name matches the first nameless item, which on a bar from MakeMainMenu is the bar
// itself.
MenuItem* MenuItem::Find(const std::string& AName) {
    if (Name == AName)
        return this;
    for (auto& Item : FItems)
        if (MenuItem* Found = Item->Find(AName))
            return Found;
    return nullptr;
}

// Looks at direct children, not deeper descendants. The caller receives ownership of the item with
// its whole subtree, or null when Item is not a child here.
std::unique_ptr<MenuItem> MenuItem::Detach(MenuItem* Item) {
    for (auto It = FItems.begin(); It != FItems.end(); ++It)
        if (It->get() == Item) {
            // Ownership is taken out before the erase, which would otherwise destroy the item.
            std::unique_ptr<MenuItem> Result = std::move(*It);
            FItems.erase(It);
            Result->FParent = nullptr;
            return Result;
        }
    return nullptr;
}

namespace {

// Every menu of the host and every item of its own, with their keys, in
// menu order: an entry without a menu is a menu of the bar. Keys are written
// as Qt's portable key text.
struct MenuEntry {
    // MakeMainMenu tests this for null and does not look the name up, so a menu's items must
    // follow it before the next menu starts.
    const char* Menu;
    const char* Name;
    const char* Caption;
    const char* Keys;
};

const MenuEntry MainMenuEntries[] = {
    {nullptr, "FileMenu", "&File", ""},
    {"FileMenu", "FileOpenItem", "&Open Project...", "Ctrl+O"},
    {"FileMenu", "FileSaveItem", "&Save", "Ctrl+S"},
    {"FileMenu", "FileSaveDesktopItem", "Save &Desktop", ""},
    {"FileMenu", "FileCloseItem", "&Close Project", ""},
    {"FileMenu", "FileExitItem", "E&xit", "Ctrl+Q"},
    {nullptr, "EditMenu", "&Edit", ""},
    {"EditMenu", "EditUndoItem", "&Undo", "Ctrl+Z"},
    {"EditMenu", "EditRedoItem", "&Redo", "Ctrl+Shift+Z"},
    {nullptr, "ViewMenu", "&View", ""},
    {"ViewMenu", "ViewProjectSourceItem", "Project &Source", ""},
    {"ViewMenu", "ViewUnitsItem", "&Units...", ""},
    {"ViewMenu", "ViewFormsItem", "&Forms...", ""},
    // Index 3 of View: add-ins put their items after it.
    {"ViewMenu", ProjectManagerItemName, "&Project Manager", ""},
    {"ViewMenu", "ViewObjInspItem", "&Object Inspector", ""},
    {nullptr, "ComponentMenu", "&Component", ""},
    {"ComponentMenu", "ComponentNewItem", "&New Component...", ""},
    {"ComponentMenu", "ComponentDeleteItem", "&Delete", ""},
    {"ComponentMenu", "ComponentRenameItem", "&Rename", ""},
    {"ComponentMenu", "ComponentInstallItem", "&Install...", ""},
};

} // namespace

std::unique_ptr<MenuItem> MakeMainMenu(bool WithProjectManagerItem) {
    auto Bar = std::make_unique<MenuItem>("", "");
    MenuItem* Menu = nullptr;
    for (const MenuEntry& Entry : MainMenuEntries) {
        // Compared as text, not by pointer. With the entry skipped, ViewObjInspItem moves up from
        // index 4 to index 3 of View.
        if (!WithProjectManagerItem && std::string(Entry.Name) == ProjectManagerItemName)
            continue;
        MenuItem* Item = (Entry.Menu ? Menu : Bar.get())->Add(Entry.Caption, Entry.Name);
        Item->Keys = Entry.Keys;
        if (!Entry.Menu)
            Menu = Item;
    }
    return Bar;
}

} // namespace hostcore
