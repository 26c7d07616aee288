#include "expert/arbolynexpert.h"

#include "expert/resources.h"
#include "explorer/arbolyn.h"
#include "model/moduleentry.h"
#include "vcl/forms.h"
#include "vcl/resstr.h"

TIToolServices* ToolServices = nullptr;
TArbolynExpert* ArbolynExpert = nullptr;

TArbolynExpert::TArbolynExpert() {
    try {
        ModuleList = new TStringList();
        InsertMenuCommand();
        AddInNotifier = TAddInNotifier::create(this);
        ToolServices->AddNotifier(AddInNotifier);
    } catch (...) {
        // No destructor runs for a half-built expert: give back what it holds.
        ReleaseAll();
        throw;
    }
}

void TArbolynExpert::InsertMenuCommand() {
    // Each menu object is released, innermost first, also when a later step raises.
    TRef<TIMainMenuIntf> MainMenu(ToolServices->GetMainMenu());
    if (!MainMenu)
        return;
    TRef<TIMenuItemIntf> MenuItems(MainMenu->GetMenuItems());
    if (!MenuItems)
        return;
    TRef<TIMenuItemIntf> ProjManMenu(MainMenu->FindMenuItem("ViewPrjMgrItem"));
    if (!ProjManMenu)
        return;
    TRef<TIMenuItemIntf> ViewMenu(ProjManMenu->GetParent());
    if (!ViewMenu)
        return;
    ViewArbolynItem =
        ViewMenu->InsertItem(ProjManMenu->GetIndex() + 1, LoadStr(sMenuItemCaption),
                             "ViewArbolynItem", "", 0, 0, 0, MenuFlags({mfVisible, mfEnabled}),
                             [this](TIMenuItemIntf* Sender) { ViewArbolynClick(Sender); });
}

TArbolynExpert::~TArbolynExpert() {
    // From here on no file notification reaches the expert.
    ToolServices->RemoveNotifier(AddInNotifier);
    CloseProject();
    FreeOwned();
}

void TArbolynExpert::ReleaseAll() {
    if (AddInNotifier)
        ToolServices->RemoveNotifier(AddInNotifier);
    FreeOwned();
}

void TArbolynExpert::FreeOwned() {
    // The menu item is released, not destroyed: the host owns its menu.
    Free(ViewArbolynItem);
    ViewArbolynItem = nullptr;
    Free(AddInNotifier);
    AddInNotifier = nullptr;
    delete ModuleList;
    ModuleList = nullptr;
}

std::string TArbolynExpert::GetName() {
    return LoadStr(sExpertName);
}

void TArbolynExpert::ViewArbolynClick(TIMenuItemIntf* /*Sender*/) {
    Application->CreateForm(Arbolyn);
    Arbolyn->Show();
}

void TAddInNotifier::FileNotification(TFileNotification NotifyCode, const std::string& FileName,
                                      bool& /*Cancel*/) {
    // The window's existence is judged when the notification arrives.
    const bool WindowExists = Arbolyn != nullptr;
    switch (NotifyCode) {
    case fnProjectOpened:
        if (WindowExists)
            FExpert->OpenProject(FileName);
        break;
    case fnAddedToProject:
        if (WindowExists)
            FExpert->AddedToProject(FileName);
        break;
    case fnRemovedFromProject:
        if (WindowExists)
            FExpert->RemovedFromProject(FileName);
        break;
    case fnProjectDesktopLoad:
        FExpert->LoadDesktop(FileName);
        break;
    case fnprojectDesktopSave:
        FExpert->SaveDesktop(FileName);
        break;
    default:
        break;
    }
}
