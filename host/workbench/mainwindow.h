// The workbench's window: File, Edit, View and Component menus from the host's menu
// model (add-ins' items included), a closable tab per open unit source, per
// open form and for the project file, a property line to rename the selected
// component, the project manager listing the project's units and the object
// inspector listing the selected component's properties.
#pragma once

#include "host/core/host.h"
#include "host/workbench/session.h"

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

class QDockWidget;
class QLineEdit;
class QListWidget;
class QTableWidget;
class QTabWidget;

namespace workbench {

class FormView;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    // Loads the add-ins and opens the project, reporting what went wrong.
    void Start(const std::vector<std::string>& AddIns, const std::string& Project);
    // Closes the project without asking and unloads the add-ins while the
    // window still exists.
    void Shutdown();

    hostcore::Host& Host() { return *FHost; }
    workbench::Session& TheSession() { return *FSession; }

    // Offers the forms changed since they were read or saved for saving, then
    // closes the project as Close Project does (desktop save included). False
    // when the user chose Cancel or a save failed: everything stays open.
    bool CloseProject();

signals:
    // The window closed for good (File > Exit, its close button): the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* E) override;
    void changeEvent(QEvent* E) override;

private:
    void AddOwnMenuItems();
    void RebuildMenus();
    void ShowProblems(const QString& Title);
    void OpenProjectFile(const std::string& FileName);
    void ChooseProject();
    // Yes saves the changed forms, No drops the changes; false for Cancel, or
    // when a save failed.
    bool OfferSaves();
    // The same for the forms given; Saved tells whether Yes was chosen.
    bool OfferSaves(const std::vector<std::string>& Changed, bool* Saved = nullptr);
    void SaveForm();
    // Saves the unit's form; when another program changed its file (or the
    // project file it needs) since it was read, asks whether to reload that
    // file, overwrite it or cancel. True once saved, or reloaded (nothing
    // left to save); false for Cancel or a failed save (the error is in
    // FProblems).
    bool SaveFormAsking(const std::string& UnitFile);
    // Brings the active form's tab to the front, as its commands act on it.
    hostcore::Unit* ShowActiveForm();
    void UndoRedo(bool Redo);
    void FocusForm(const std::string& FileName);
    // From the Object Inspector's field: sets the component's property.
    void SetProperty(TComponentHandle Handle, const QString& Name, const QString& Text);
    // The form's name, marked with '*' while it differs from its file.
    QString FormTabText(const hostcore::Unit& U) const;
    void SaveDesktop();
    void RestoreDesktop();
    void ComponentAdd();
    void ComponentDelete();
    void ComponentRename();
    void ApplyName();
    void InstallAddIn();
    void ChooseModule(bool Forms);
    void ShowProjectSource();
    void RefreshProjectSource();
    void CloseTab(int Index);
    void RenameRefused(const std::string& FileName, TComponentHandle Handle,
                       const std::string& NewName);

    void UnitOpened(const std::string& FileName);
    void UnitClosed(const std::string& FileName);
    void ShowTab(const std::string& FileName, bool Form);
    void DesignerChanged(const std::string& FileName);
    void RefreshProjectList();
    void RefreshPropertyLine();
    void PlaceAtFirstStart();
    FormView* ActiveFormView() const;

    std::unique_ptr<hostcore::Host> FHost;
    std::unique_ptr<workbench::Session> FSession;
    std::vector<std::string> FProblems;
    QTabWidget* FTabs;
    QLineEdit* FNameEdit;
    QDockWidget* FProjectDock;
    QListWidget* FProjectList;
    QDockWidget* FInspectorDock;
    QTableWidget* FInspector;
    QString FLastFolder;
    bool FMenusPending = false;
    bool FPropertiesPending = false;
    bool FShutDown = false;

    // Another program's change of the project file, noticed when the window
    // is activated: asks whether to reload, once for each content.
    void OfferReload();
    bool FAskingReload = false;
    std::size_t FReloadDeclined = 0;
};

} // namespace workbench
