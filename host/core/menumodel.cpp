/*
 * Builds and edits a tree in which each item owns its children and points back to its parent
 * without owning it. Insert and Detach keep both directions in step, and Index and Find search the
 * tree afresh instead of caching positions.
 */
#include "host/core/menumodel.h"

namespace hostcore {

MenuItem::MenuItem(std::string ACaption, std::string AName)
    : Caption(std::move(ACaption)), Name(std::move(AName)) {}

int MenuItem::Index() const {
    // The root and a detached item have no parent and so no position.
    if (!FParent)
        return -1;
    for (std::size_t I = 0; I < FParent->FItems.size(); ++I)
        if (FParent->FItems[I].get() == this)
            return int(I);
    return -1;
}

MenuItem* MenuItem::Insert(int Index, std::unique_ptr<MenuItem> Item) {
    Item->FParent = this;
    MenuItem* Result = Item.get();
    // With three items, index 3 still inserts at the end, while 4 or -1 appends. Item must not be
    // null.
    if (Index < 0 || std::size_t(Index) > FItems.size())
        FItems.push_back(std::move(Item));
    else
        FItems.insert(FItems.begin() + Index, std::move(Item));
    return Result;
}

MenuItem* MenuItem::Add(const std::string& ACaption, const std::string& AName) {
    return Insert(-1, std::make_unique<MenuItem>(ACaption, AName));
}

MenuItem* MenuItem::Find(const std::string& AName) {
    // The bar's root has an empty name, so searching it for an empty name returns the root itself.
    if (Name == AName)
        return this;
    for (auto& Item : FItems)
        if (MenuItem* Found = Item->Find(AName))
            return Found;
    return nullptr;
}

// Searches direct children only. The caller receives ownership, so dropping the result destroys
// the item and its whole subtree.
std::unique_ptr<MenuItem> MenuItem::Detach(MenuItem* Item) {
    for (auto It = FItems.begin(); It != FItems.end(); ++It)
        if (It->get() == Item) {
            // Moved out before the erase, which would otherwise destroy the item.
            std::unique_ptr<MenuItem> Result = std::move(*It);
            FItems.erase(It);
            Result->FParent = nullptr;
            return Result;
        }
    return nullptr;
}

std::unique_ptr<MenuItem> MakeMainMenu(bool WithProjectManagerItem) {
    auto Bar = std::make_unique<MenuItem>("", "");
    MenuItem* File = Bar->Add("&File", "FileMenu");
    File->Add("&Open Project...", "FileOpenItem");
    File->Add("&Save", "FileSaveItem");
    File->Add("&Close Project", "FileCloseItem");
    File->Add("E&xit", "FileExitItem");
    MenuItem* View = Bar->Add("&View", "ViewMenu");
    View->Add("Project &Source", "ViewProjectSourceItem");
    View->Add("&Units...", "ViewUnitsItem");
    View->Add("&Forms...", "ViewFormsItem");
    // Without this item, ViewObjInspItem moves from index 4 to 3.
    if (WithProjectManagerItem)
        View->Add("&Project Manager", "ViewPrjMgrItem");
    View->Add("&Object Inspector", "ViewObjInspItem");
    MenuItem* Comp = Bar->Add("&Component", "ComponentMenu");
    Comp->Add("&New Component...", "ComponentNewItem");
    Comp->Add("&Install...", "ComponentInstallItem");
    return Bar;
}

} // namespace hostcore
