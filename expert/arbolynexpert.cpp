#include "expert/arbolynexpert.h"

#include "expert/resources.h"
#include "explorer/arbolyn.h"
#include "model/moduleentry.h"
#include "vcl/forms.h"
#include "vcl/resstr.h"

#include <exception>
#include <vector>

TIToolServices* ToolServices = nullptr;
TArbolynExpert* ArbolynExpert = nullptr;

void ReportTeardownError() noexcept {
    // The host is told; nothing may stop the teardown that is under way.
    if (!ToolServices)
        return;
    try {
        try {
            throw;
        } catch (const std::exception& E) {
            ToolServices->RaiseException(E.what());
        } catch (...) {
            ToolServices->RaiseException("unknown error");
        }
    } catch (...) {
    }
}

TArbolynExpert::TArbolynExpert() : FClickTarget(std::make_shared<TArbolynExpert*>(this)) {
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
    ViewArbolynItem = ViewMenu->InsertItem(
        ProjManMenu->GetIndex() + 1, LoadStr(sMenuItemCaption), "ViewArbolynItem", "", 0, 0, 0,
        MenuFlags({mfVisible, mfEnabled}), [Target = FClickTarget](TIMenuItemIntf* Sender) {
            // The host may keep the handler longer than the expert lives.
            if (TArbolynExpert* Expert = *Target)
                Expert->ViewArbolynClick(Sender);
        });
}

TArbolynExpert::~TArbolynExpert() {
    // From here on no file notification reaches the expert.  A host error on
    // the way is reported and the teardown goes on: everything else is still
    // given back.
    try {
        ToolServices->RemoveNotifier(AddInNotifier);
    } catch (...) {
        ReportTeardownError();
        OrphanAddInNotifier();
    }
    try {
        CloseProject();
    } catch (...) {
        ReportTeardownError();
    }
    FreeOwned();
}

void TArbolynExpert::ReleaseAll() noexcept {
    // The error that failed the construction is the one reported; whatever
    // the clean-up meets on the way is dropped so that it can finish.
    if (AddInNotifier) {
        try {
            ToolServices->RemoveNotifier(AddInNotifier);
        } catch (...) {
            OrphanAddInNotifier();
        }
    }
    // An expert that never came to be leaves no command behind in the host's menu.
    if (ViewArbolynItem) {
        try {
            ViewArbolynItem->DestroyMenuItem();
        } catch (...) {
        }
    }
    FreeOwned();
}

void TArbolynExpert::FreeOwned() noexcept {
    // The menu command does nothing from here on, whatever the host keeps of it.
    *FClickTarget = nullptr;
    // The menu item is released, not destroyed: the host owns its menu.
    Free(ViewArbolynItem);
    ViewArbolynItem = nullptr;
    Free(AddInNotifier);
    AddInNotifier = nullptr;
    delete ModuleList;
    ModuleList = nullptr;
}

void TArbolynExpert::OrphanAddInNotifier() noexcept {
    // The host may still call it: kept alive, forwarding nothing.
    AddInNotifier->FExpert = nullptr;
    KeepOrphan(AddInNotifier);
    AddInNotifier = nullptr;
}

namespace {

// Notifiers the host failed to remove, kept until the library goes: the host
// calls nothing of it by then.
struct TOrphans {
    std::vector<TInterface*> Items;
    ~TOrphans() {
        for (TInterface* Each : Items)
            Free(Each);
    }
};
TOrphans Orphans;

} // namespace

void KeepOrphan(TInterface* Notifier) noexcept {
    try {
        Orphans.Items.push_back(Notifier);
    } catch (...) {
        // Not even that: it stays with the host, never freed under it.
    }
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
    if (!FExpert)
        return;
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
