// The expert: the add-in as the host sees it.  It owns the menu command, the
// add-in notifier and the state of the open project.
#pragma once

#include "hostapi/hostapi.h"
#include "vcl/classes.h"

#include <memory>
#include <string>

class TAddInNotifier;
class TProjectNotifier;

class TArbolynExpert : public TIExpert {
public:
    TArbolynExpert();

    std::string GetName() override;
    std::string GetAuthor() override { return {}; }
    std::string GetComment() override { return {}; }
    std::string GetPage() override { return {}; }
    std::uintptr_t GetGlyph() override { return 0; }
    TExpertStyle GetStyle() override { return esAddIn; }
    TExpertState GetState() override { return 0; }
    std::string GetIDString() override { return "Corvane.Arbolyn"; }
    std::string GetMenuText() override { return {}; }
    void Execute() override {}

    void ViewArbolynClick(TIMenuItemIntf* Sender);

    // Filling the module list from the host's enumeration.
    bool EnumProc(const std::string& FileName, const std::string& UnitName,
                  const std::string& FormName);

    // The project's life cycle.
    void OpenProject(const std::string& FileName);
    void CloseProject();
    void AddedToProject(const std::string& FileName);
    void RemovedFromProject(const std::string& FileName);

    // The window's section of the project desktop file.
    void LoadDesktop(const std::string& FileName);
    void SaveDesktop(const std::string& FileName);

    TIMenuItemIntf* ViewArbolynItem = nullptr;
    TAddInNotifier* AddInNotifier = nullptr;
    TProjectNotifier* ProjectNotifier = nullptr;
    TIModuleInterface* ProjectModule = nullptr;
    TStringList* ModuleList = nullptr;

protected:
    ~TArbolynExpert() override;

private:
    void InsertMenuCommand();
    void BuildTree();
    // Gives back the project's nodes, entries, notifier and module, whether or
    // not it was recorded as open.
    void DiscardProject();
    void ReleaseAll() noexcept;
    void OrphanAddInNotifier() noexcept;
    void FreeOwned() noexcept;

    // The expert the menu command's handler reaches; none once it is gone.
    std::shared_ptr<TArbolynExpert*> FClickTarget;
};

class TAddInNotifier : public TIAddInNotifier {
public:
    explicit TAddInNotifier(TArbolynExpert* AExpert) : FExpert(AExpert) {}
    static TAddInNotifier* create(TArbolynExpert* AExpert) { return new TAddInNotifier(AExpert); }

    void FileNotification(TFileNotification NotifyCode, const std::string& FileName,
                          bool& Cancel) override;

private:
    friend class TArbolynExpert;
    TArbolynExpert* FExpert; // none once the host failed to remove it
};

extern TIToolServices* ToolServices;
extern TArbolynExpert* ArbolynExpert;

// Reports the error being handled to the host, during a teardown that must
// go on; an error out of the report itself is dropped.
void ReportTeardownError() noexcept;

// Keeps a notifier that the host failed to remove alive, until the library
// goes, so that a late call from the host finds it; it must no longer act.
void KeepOrphan(TInterface* Notifier) noexcept;

bool InitExpert(TIToolServices* AToolServices, TExpertRegisterProc RegisterProc,
                std::int32_t& Terminate);
