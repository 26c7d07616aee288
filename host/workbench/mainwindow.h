// The workbench's window: File, View and Component menus from the host's menu
// model (add-ins' items included), a tab per open unit source and per open
// form, a property line to rename the selected component, and the project
// manager listing the project's units.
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
    // Closes the project and unloads the add-ins while the window still exists.
    void Shutdown();

protected:
    void closeEvent(QCloseEvent* E) override;
    void changeEvent(QEvent* E) override;

private:
    void AddOwnMenuItems();
    void RebuildMenus();
    void ShowProblems(const QString& Title);
    void OpenProjectFile(const std::string& FileName);
    void ChooseProject();
    void CloseProject();
    void SaveForm();
    void SaveDesktop();
    void RestoreDesktop();
    void ComponentAdd();
    void ComponentDelete();
    void ComponentRename();
    void ApplyName();

    void UnitOpened(const std::string& FileName);
    void UnitClosed(const std::string& FileName);
    void ShowTab(const std::string& FileName, bool Form);
    void DesignerChanged(const std::string& FileName);
    void RefreshProjectList();
    void RefreshPropertyLine();
    FormView* ActiveFormView() const;

    std::unique_ptr<hostcore::Host> FHost;
    std::unique_ptr<Session> FSession;
    std::vector<std::string> FProblems;
    QTabWidget* FTabs;
    QLineEdit* FNameEdit;
    QDockWidget* FProjectDock;
    QListWidget* FProjectList;
    bool FMenusPending = false;
    bool FShutDown = false;

    // Another program's change of the project file, noticed when the window
    // is activated: asks whether to reload, once for each content.
    void OfferReload();
    bool FAskingReload = false;
    std::size_t FReloadDeclined = 0;
};

} // namespace workbench
