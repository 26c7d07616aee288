// The host's main menu as a tree of items under the menu bar's root item.
#pragma once

#include "hostapi/hostapi.h"

#include <memory>
#include <string>
#include <vector>

namespace hostcore {

class MenuItem {
public:
    MenuItem(std::string ACaption, std::string AName);
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    std::string Caption;
    std::string Name;
    std::string Hint;
    int ShortCut = 0;
    // The host's own items: their keys as Qt's portable text ("Ctrl+S"), or empty.
    std::string Keys;
    int Context = 0;
    int GroupIndex = 0;
    TIMenuFlags Flags = MenuFlags({mfEnabled, mfVisible});
    // The host's own items may have one too; a click with none does nothing.
    TIMenuClickEvent OnClick;
    // Inserted through the host interface: taken out when the add-ins unload,
    // while the handler's code is still loaded.
    bool FromAddIn = false;

    MenuItem* Parent() const { return FParent; }
    const std::vector<std::unique_ptr<MenuItem>>& Items() const { return FItems; }
    int Index() const;
    // At Index, or at the end when Index is out of range.
    MenuItem* Insert(int Index, std::unique_ptr<MenuItem> Item);
    MenuItem* Add(const std::string& ACaption, const std::string& AName);
    // This item or a descendant, by exact name, in pre-order.
    MenuItem* Find(const std::string& AName);
    std::unique_ptr<MenuItem> Detach(MenuItem* Item);

private:
    MenuItem* FParent = nullptr;
    std::vector<std::unique_ptr<MenuItem>> FItems;
};

inline constexpr const char* ProjectManagerItemName = "ViewPrjMgrItem";

// The menu bar: File, Edit, View and Component with the host's own items and
// their keys, all declared in one table. View holds ViewProjectSourceItem,
// ViewUnitsItem, ViewFormsItem, then ViewPrjMgrItem (index 3, unless left out)
// and ViewObjInspItem.
std::unique_ptr<MenuItem> MakeMainMenu(bool WithProjectManagerItem);

} // namespace hostcore
