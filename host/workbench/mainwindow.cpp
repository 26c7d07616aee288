/*
 * Runs the workbench's main window around the host and the session, both of which it owns. Menu
 * items, clicks and text fields call those two; the host's events come back to the handlers set in
 * the constructor, which refresh the tabs, the project list and the property rows. Problems met
 * during a command gather in FProblems and are shown in one box at its end. Work that could
 * destroy the menu or field that started it waits for a zero timer. The widgets outlive the host,
 * so code that may run late tests FHost first.
 */
#include "host/workbench/mainwindow.h"

#include "host/formats/formfile.h"
#include "host/formats/textfile.h"
#include "host/workbench/formview.h"
#include "host/workbench/newcomponentdialog.h"
#include "host/workbench/toolwindowkeys.h"
#include "vcl/menukey.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>

namespace workbench {

namespace {

// The host's strings are taken as UTF-8, and toStdString gives UTF-8 back, so a valid file name
// survives being stored in a tab or a list item and compared later.
QString Q(const std::string& S) {
    return QString::fromStdString(S);
}

// Set on each tab page: the file it belongs to, and whether it shows the form or the text. A unit
// with a form has two tabs with the same file, told apart by the second.
const char* const sUnitProperty = "unitFile";
const char* const sFormProperty = "isForm";

} // namespace

// The widgets come first, then the host and its events, then the menus: the event handlers use the
// widgets, and the menus are built from the host's items.
MainWindow::MainWindow() {
    setObjectName("Workbench");
    setWindowTitle("Workbench");

    // The tabs right under the menu bar, so that tool windows at their usual
    // places (the explorer's designed one is 193, 108) lie over the form.
    auto* Central = new QWidget(this);
    auto* Layout = new QVBoxLayout(Central);
    Layout->setContentsMargins(2, 2, 2, 2);
    FTabs = new QTabWidget(Central);
    FTabs->setObjectName("Tabs");
    FTabs->setTabsClosable(true);
    FTabs->setDocumentMode(true);
    Layout->addWidget(FTabs, 1);
    auto* Line = new QHBoxLayout();
    Line->addWidget(new QLabel("Name:", Central));
    FNameEdit = new QLineEdit(Central);
    FNameEdit->setObjectName("PropertyName");
    FNameEdit->setEnabled(false);
    Line->addWidget(FNameEdit, 1);
    Layout->addLayout(Line);
    setCentralWidget(Central);
    connect(FNameEdit, &QLineEdit::returnPressed, this, [this] { ApplyName(); });
    // Bringing a form's tab to the front makes it the active form. The comparison with
    // ActiveFormUnit ends the circle in which OpenFile reports a new active form and ShowTab
    // changes the tab again. FHost is null until it is made below.
    connect(FTabs, &QTabWidget::currentChanged, this, [this] {
        if (FormView* V = ActiveFormView(); V != nullptr && V->Unit()->Form && FHost)
            if (!V->Unit()->Form->Name.empty() && FHost->ActiveFormUnit() != V->Unit()) {
                FHost->OpenFile(V->Unit()->FileName);
            }
        RefreshPropertyLine();
    });
    connect(FTabs, &QTabWidget::tabCloseRequested, this, [this](int I) { CloseTab(I); });

    FProjectDock = new QDockWidget("Project Manager", this);
    FProjectDock->setObjectName("ProjectManager");
    FProjectList = new QListWidget(FProjectDock);
    FProjectList->setObjectName("ProjectList");
    FProjectDock->setWidget(FProjectList);
    addDockWidget(Qt::RightDockWidgetArea, FProjectDock);
    connect(FProjectList, &QListWidget::itemActivated, this, [this](QListWidgetItem* Item) {
        std::string File = Item->data(Qt::UserRole).toString().toStdString();
        // The project's own row carries an empty file name; see RefreshProjectList.
        if (File.empty()) {
            ShowProjectSource();
            return;
        }
        if (!FHost->OpenFile(File))
            statusBar()->showMessage("Cannot open " + Q(File));
        // Opening a unit leaves its form in front, so the source tab is asked for explicitly.
        ShowTab(File, false);
    });

    FInspectorDock = new QDockWidget("Object Inspector", this);
    FInspectorDock->setObjectName("ObjectInspector");
    FInspector = new QTableWidget(0, 2, FInspectorDock);
    FInspector->setObjectName("Properties");
    FInspector->setHorizontalHeaderLabels({"Property", "Value"});
    FInspector->horizontalHeader()->setStretchLastSection(true);
    FInspector->verticalHeader()->hide();
    // Values are edited in the text field of their row; the table itself edits nothing.
    FInspector->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FInspectorDock->setWidget(FInspector);
    addDockWidget(Qt::RightDockWidgetArea, FInspectorDock);
    FInspectorDock->hide();
    // Shift+F10 opens a context menu as the menu key does, also in a dock
    // window floating on its own.
    for (QWidget* Window : {static_cast<QWidget*>(this), static_cast<QWidget*>(FProjectDock),
                            static_cast<QWidget*>(FInspectorDock)})
        WatchContextMenuKey(Window);

    hostcore::HostOptions Options;
    Options.MainWindow = this;
    FHost = std::make_unique<hostcore::Host>(Options);
    // The session's messages are kept, not shown at once: they arrive while a command is still
    // running, and ShowProblems shows them together when it is done.
    FSession = std::make_unique<workbench::Session>(
        *FHost, [this](const std::string& Message) { FProblems.push_back(Message); });
    hostcore::HostEvents& E = FHost->Events;
    // The host's own errors, unlike the session's, are shown as they come.
    E.OnError = [this](const std::string& Message) {
        QMessageBox::warning(this, "Workbench", Q(Message));
    };
    E.OnProjectOpened = [this](const std::string& FileName) {
        setWindowTitle("Workbench - " + QFileInfo(Q(FileName)).fileName());
        FLastFolder = QFileInfo(Q(FileName)).absolutePath();
        RefreshProjectList();
    };
    E.OnProjectClosed = [this](const std::string& FileName) {
        setWindowTitle("Workbench");
        UnitClosed(FileName); // the project file's tab
        RefreshProjectList();
    };
    // The project source tab is read from disk again as well, as its text may have changed with
    // the list of units.
    E.OnUnitAdded = [this](const std::string&) {
        RefreshProjectList();
        RefreshProjectSource();
    };
    E.OnUnitRemoved = [this](const std::string&) {
        RefreshProjectList();
        RefreshProjectSource();
    };
    E.OnUnitOpened = [this](const std::string& F) { UnitOpened(F); };
    E.OnUnitClosed = [this](const std::string& F) { UnitClosed(F); };
    E.OnShowSource = [this](const std::string& F) { ShowTab(F, false); };
    E.OnShowForm = [this](const std::string& F) { ShowTab(F, true); };
    E.OnFocusForm = [this](const std::string& F) { FocusForm(F); };
    // The active form is the one in front: showing or selecting in another
    // form brings its tab forward.
    E.OnActiveFormChanged = [this](const std::string& F) {
        if (!F.empty())
            ShowTab(F, true);
        RefreshPropertyLine();
    };
    // Selecting in a form brings that form's tab to the front, also when an add-in made the
    // selection.
    E.OnSelectionChanged = [this](const std::string& F, TComponentHandle) {
        ShowTab(F, true);
        DesignerChanged(F);
    };
    E.OnComponentRenamed = [this](const std::string& F, TComponentHandle Handle, const std::string&,
                                  const std::string&) {
        DesignerChanged(F);
        // The project list shows form names, so it needs a refresh when the form itself is
        // renamed, not for a component on it.
        if (const hostcore::Unit* U = FHost->FindUnit(F);
            U && U->Form && U->Form->Handle() == Handle)
            RefreshProjectList();
    };
    E.OnRenameRefused = [this](const std::string& F, TComponentHandle Handle,
                               const std::string& NewName) { RenameRefused(F, Handle, NewName); };
    E.OnComponentAdded = [this](const std::string& F, TComponentHandle) { DesignerChanged(F); };
    E.OnComponentDeleted = [this](const std::string& F, TComponentHandle) { DesignerChanged(F); };
    E.OnPropertyChanged = [this](const std::string& F, TComponentHandle, const std::string&) {
        DesignerChanged(F);
    };
    E.OnMenuChanged = [this] {
        // A handler may change the menu while one of its actions runs.
        if (FMenusPending)
            return;
        // One rebuild serves a run of changes: if five items are added in a row, the first sets
        // the flag and the timer, and the other four return above.
        FMenusPending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so that a change reported during it schedules another.
            FMenusPending = false;
            RebuildMenus();
        });
    };
    // The actions go onto the host's items first; RebuildMenus then makes the Qt menus that click
    // those items by name.
    AddOwnMenuItems();
    RebuildMenus();
    PlaceAtFirstStart();
    // The shortcuts also work while the explorer or another tool window is active.
    new ToolWindowKeys(this);
}

MainWindow::~MainWindow() {
    // Does nothing when Shutdown has already run, as it has after the event loop in the window
    // mode.
    Shutdown();
}

void MainWindow::PlaceAtFirstStart() {
    QScreen* S = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    // Without a screen a size of 900 by 640 is assumed, so the arithmetic below still gives a
    // usable window.
    QRect Area = S != nullptr ? S->availableGeometry() : QRect(0, 0, 900, 640);
    // Room for the window manager's frame, which is not known before the window shows.
    resize(std::min(900, Area.width() - 16), std::min(640, Area.height() - 48));
    move(Area.topLeft());
}

// May be called more than once. It asks nothing: the questions about changed forms belong to
// closeEvent, which runs before it when the user closes the window.
void MainWindow::Shutdown() {
    if (FShutDown)
        return;
    // Set before anything closes, so that a nested call returns, closeEvent asks no question and
    // OfferReload stays quiet.
    FShutDown = true;
    try {
        FSession->CloseProject();
    } catch (const std::exception&) {
        // Closing goes on whatever the add-ins raise: the program is ending.
    }
    // The order matters: the add-ins go while the host and session still exist, and the session
    // goes before the host it was built on.
    FHost->UnloadAddIns();
    FSession.reset();
    FHost.reset();
}

void MainWindow::closeEvent(QCloseEvent* E) {
    // Exit closes the project as Close Project does, while the windows are
    // still as the user left them, so that the desktop save sees them.
    if (!FShutDown && !CloseProject()) {
        // Cancel in the save question, or a save that failed, keeps the window open.
        E->ignore();
        return;
    }
    E->accept();
    // The program connects this to the application's quit, which ends the event loop; Shutdown
    // follows there.
    emit Closed();
}

void MainWindow::AddOwnMenuItems() {
    hostcore::MenuItem* Bar = FHost->MenuBar();
    if (Bar == nullptr)
        return;
    // Gives a menu item of the host an action of this window. A name the host does not have is
    // passed over.
    auto Handle = [this](const std::string& Name, std::function<void()> Action) {
        if (hostcore::MenuItem* Item = FHost->FindMenuItem(Name))
            Item->OnClick = [Action](TIMenuItemIntf*) { Action(); };
    };
    Handle("FileOpenItem", [this] { ChooseProject(); });
    Handle("FileSaveItem", [this] { SaveForm(); });
    Handle("FileSaveDesktopItem", [this] { SaveDesktop(); });
    Handle("FileCloseItem", [this] { CloseProject(); });
    // Goes through closeEvent, so Exit asks the same questions as closing the window.
    Handle("FileExitItem", [this] { close(); });
    Handle("EditUndoItem", [this] { UndoRedo(false); });
    Handle("EditRedoItem", [this] { UndoRedo(true); });
    Handle("ViewProjectSourceItem", [this] { ShowProjectSource(); });
    Handle("ViewUnitsItem", [this] { ChooseModule(false); });
    Handle("ViewFormsItem", [this] { ChooseModule(true); });
    Handle("ViewPrjMgrItem", [this] {
        FProjectDock->show();
        FProjectDock->raise();
    });
    Handle("ViewObjInspItem", [this] {
        FInspectorDock->show();
        FInspectorDock->raise();
    });
    Handle("ComponentNewItem", [this] { ComponentAdd(); });
    Handle("ComponentDeleteItem", [this] { ComponentDelete(); });
    Handle("ComponentRenameItem", [this] { ComponentRename(); });
    Handle("ComponentInstallItem", [this] { InstallAddIn(); });
}

// Throws the menu bar's contents away and builds them from the host's items, which are the model.
// After a shutdown, with no host, the bar stays empty.
void MainWindow::RebuildMenus() {
    menuBar()->clear();
    hostcore::MenuItem* Bar = FHost ? FHost->MenuBar() : nullptr;
    if (Bar == nullptr)
        return;
    // A std::function rather than auto, because it calls itself for submenus.
    std::function<void(QMenu*, const hostcore::MenuItem&)> Fill = [&](QMenu* Menu,
                                                                      const hostcore::MenuItem& M) {
        for (const auto& Item : M.Items()) {
            // A hidden item is left out together with everything under it.
            if (!(Item->Flags & MenuFlags({mfVisible})))
                continue;
            if (Item->Caption == "-") {
                Menu->addSeparator();
                continue;
            }
            if (!Item->Items().empty()) {
                QMenu* Sub = Menu->addMenu(Q(Item->Caption));
                Sub->setObjectName(Q(Item->Name));
                Fill(Sub, *Item);
                continue;
            }
            QAction* A = Menu->addAction(Q(Item->Caption));
            A->setObjectName(Q(Item->Name));
            A->setEnabled(Item->Flags & MenuFlags({mfEnabled}));
            // The check mark copies the host's flag as it stands at this rebuild.
            A->setCheckable(Item->Flags & MenuFlags({mfChecked}));
            A->setChecked(Item->Flags & MenuFlags({mfChecked}));
            // An add-in's item does not get its keys as a shortcut here.
            if (!Item->FromAddIn && !Item->Keys.empty())
                A->setShortcut(QKeySequence(Q(Item->Keys), QKeySequence::PortableText));
            // The action keeps the name, not the item: the item may be gone by the time the click
            // is carried out, and ClickMenuItem looks it up afresh.
            std::string Name = Item->Name;
            // Queued: the handler may rebuild this very menu.
            connect(A, &QAction::triggered, this, [this, Name] {
                QTimer::singleShot(0, this, [this, Name] {
                    if (FHost)
                        FHost->ClickMenuItem(Name);
                });
            });
        }
    };
    for (const auto& Top : Bar->Items()) {
        QMenu* Menu = menuBar()->addMenu(Q(Top->Caption));
        Menu->setObjectName(Q(Top->Name));
        Fill(Menu, *Top);
    }
}

// Shows what has gathered in FProblems in one box and empties the list; does nothing when there is
// nothing to tell.
void MainWindow::ShowProblems(const QString& Title) {
    if (FProblems.empty())
        return;
    QString Text;
    for (const std::string& P : FProblems)
        Text += Q(P) + "\n";
    // Emptied before the box opens: the box runs an event loop, in which new problems may arrive
    // or this method may be called again.
    FProblems.clear();
    QMessageBox Box(QMessageBox::Warning, Title, Text.trimmed(), QMessageBox::Ok, this);
    // The messages hold file names and error texts, which must not be read as markup.
    Box.setTextFormat(Qt::PlainText);
    Box.exec();
}

// Called once the window is shown. An add-in that fails to load stops neither the ones after it
// nor the project, unlike in the script mode, where the first failure ends the run.
void MainWindow::Start(const std::vector<std::string>& AddIns, const std::string& Project) {
    for (const std::string& Lib : AddIns) {
        try {
            FHost->LoadAddIn(Lib);
        } catch (const std::exception& E) {
            FProblems.push_back(E.what());
        }
    }
    // Shown before the project opens, so that add-in failures do not mix with the project's own
    // problems.
    ShowProblems("Add-ins");
    if (!Project.empty())
        OpenProjectFile(Project);
}

void MainWindow::OpenProjectFile(const std::string& FileName) {
    // Opening closes the open project first: its changed forms are offered.
    if (FHost->HasProject() && !OfferSaves())
        return;
    try {
        FSession->OpenProject(FileName);
    } catch (const std::exception& E) {
        // Put at the front, before the file problems the session reported while reading: the
        // reason for the failure comes first.
        FProblems.insert(FProblems.begin(), E.what());
    }
    // Asks the host whether a project is open instead of going by whether the call above raised.
    if (FHost->HasProject())
        RestoreDesktop();
    ShowProblems("Open Project");
}

void MainWindow::ChooseProject() {
    // In the open project's folder, else where the last one was.
    QString Folder = FHost->HasProject()
                         ? QFileInfo(Q(FHost->CurrentProject()->FileName)).absolutePath()
                         : FLastFolder;
    QFileDialog Dialog(this, "Open Project", Folder, "Projects (*.qpr);;All files (*)");
    Dialog.setObjectName("OpenProjectDialog");
    Dialog.setFileMode(QFileDialog::ExistingFile);
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return;
    OpenProjectFile(Dialog.selectedFiles().first().toStdString());
}

bool MainWindow::OfferSaves() {
    return OfferSaves(FSession->ChangedForms());
}

// True tells the caller it may go on: nothing changed, the answer was No, or the saving went
// through. False means that the user cancelled or that something could not be saved, and the
// caller must leave things open.
bool MainWindow::OfferSaves(const std::vector<std::string>& Changed, bool* Saved) {
    if (Changed.empty())
        return true;
    QString Names;
    for (const std::string& File : Changed) {
        // Names the form as the designer has it now, with its file beside it, as a rename may have
        // parted the two.
        const hostcore::Unit* U = FHost->FindUnit(File);
        QString Name = U && U->Form ? Q(U->Form->Name) : QString();
        Names +=
            "\n    " + Name + " (" + QFileInfo(Q(wbformats::FormFileName(File))).fileName() + ")";
    }
    QMessageBox Box(QMessageBox::Question, "Save Changes",
                    "These forms changed since they were read or saved:" + Names +
                        "\n\nSave the changes?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    Box.setObjectName("SaveChanges");
    Box.setTextFormat(Qt::PlainText);
    Box.setDefaultButton(QMessageBox::Yes);
    // Escape and the box's close button count as Cancel, so dismissing the question loses no
    // changes.
    Box.setEscapeButton(QMessageBox::Cancel);
    int Answer = Box.exec();
    if (Answer == QMessageBox::No)
        return true;
    if (Answer != QMessageBox::Yes)
        return false;
    // Set at Yes, before the saving starts. With a result of true it lets CloseTab tell saved
    // changes from ones the user gave up by No.
    if (Saved != nullptr)
        *Saved = true;
    // Cancel in a question about one of them, or a failed save, stops there.
    bool AllSaved = true;
    for (const std::string& File : Changed) {
        AllSaved = SaveFormAsking(File);
        // Also after a failed save, so that the tab's mark shows what the host now says of the
        // form.
        DesignerChanged(File);
        if (!AllSaved)
            break;
    }
    // A problem the session reported during a save that itself succeeded stops the closing as
    // well.
    if (AllSaved && FProblems.empty())
        return true;
    // What could not be saved is still in the designer: nothing closes.
    ShowProblems("Save");
    return false;
}

// False just when OfferSaves says no. An error raised while closing is shown but still gives true,
// so that it cannot keep the window from exiting.
bool MainWindow::CloseProject() {
    if (!FHost->HasProject())
        return true;
    if (!OfferSaves())
        return false;
    try {
        FSession->CloseProject();
    } catch (const std::exception& E) {
        FProblems.push_back(E.what());
    }
    ShowProblems("Close Project");
    return true;
}

void MainWindow::SaveForm() {
    hostcore::Unit* U = ShowActiveForm();
    if (U == nullptr) {
        statusBar()->showMessage("No form to save");
        return;
    }
    // A copy, because a reload inside SaveFormAsking may replace the unit.
    std::string File = U->FileName;
    SaveFormAsking(File);
    DesignerChanged(File);
    ShowProblems("Save");
}

// Saves one form and asks when a file changed on disk. True means the form needs no more saving.
// Failures go to FProblems and are left for the caller to show.
bool MainWindow::SaveFormAsking(const std::string& UnitFile) {
    // The first pass refuses to write over a changed file. If the user chooses Overwrite, the
    // second pass runs with the flag true; the other ways through the loop return.
    for (bool Overwrite = false;;) {
        try {
            FSession->SaveForm(UnitFile, Overwrite);
            statusBar()->showMessage("Saved " + Q(wbformats::FormFileName(UnitFile)));
            return true;
        } catch (const ChangedOnDiskError& E) {
            QMessageBox Box(QMessageBox::Question, "File Changed",
                            Q(E.File() + " changed on disk since it was read.\n\nReload it "
                                         "(the changes made here to it are dropped), or "
                                         "overwrite it with them?"),
                            QMessageBox::Cancel, this);
            Box.setObjectName("ChangedOnDisk");
            Box.setTextFormat(Qt::PlainText);
            QPushButton* Reload = Box.addButton("&Reload", QMessageBox::DestructiveRole);
            Reload->setObjectName("Reload");
            QPushButton* Over = Box.addButton("&Overwrite", QMessageBox::AcceptRole);
            Over->setObjectName("Overwrite");
            // Enter pressed without reading neither drops the changes nor overwrites the file.
            Box.setDefaultButton(QMessageBox::Cancel);
            Box.setEscapeButton(QMessageBox::Cancel);
            Box.exec();
            if (Box.clickedButton() == Over) {
                Overwrite = true;
                continue;
            }
            if (Box.clickedButton() != Reload) {
                statusBar()->showMessage("Not saved " + Q(wbformats::FormFileName(UnitFile)));
                return false;
            }
            try {
                // The file named by the error, which can be the project file rather than the
                // form's own.
                FSession->Reload(E.File());
                statusBar()->showMessage("Reloaded " + Q(E.File()));
            } catch (const std::exception& Failed) {
                FProblems.push_back(Failed.what());
            }
            // A reloaded form has nothing left to save; after the project
            // file, the form is saved again the next time.
            return E.File() != FHost->CurrentProject()->FileName && FProblems.empty();
        } catch (const std::exception& E) {
            // Other errors cannot be settled by a question, so there is no second try.
            FProblems.push_back(E.what());
            return false;
        }
    }
}

// Brings the active form's tab to the front before a command works on it, so that the user sees
// what is being changed. Null when no form is active.
hostcore::Unit* MainWindow::ShowActiveForm() {
    hostcore::Unit* U = FHost->ActiveFormUnit();
    if (U != nullptr)
        ShowTab(U->FileName, true);
    return U;
}

void MainWindow::UndoRedo(bool Redo) {
    hostcore::Unit* U = ShowActiveForm();
    if (U == nullptr) {
        statusBar()->showMessage("No active form");
        return;
    }
    // Copied before the host runs the step, so that the name does not depend on the unit
    // afterwards.
    std::string File = U->FileName;
    if (!(Redo ? FHost->DesignerRedo() : FHost->DesignerUndo()))
        statusBar()->showMessage(Redo ? "Nothing to redo" : "Nothing to undo");
    // Undoing back to the state of the file takes the changed mark off the tab, and this call
    // refreshes it.
    DesignerChanged(File);
}

void MainWindow::FocusForm(const std::string& FileName) {
    ShowTab(FileName, true);
    // The keyboard goes to the form view, out of the tool window that asked;
    // after the menu that asked has closed, which gives the focus back first.
    QTimer::singleShot(0, this, [this, FileName] {
        FormView* V = ActiveFormView();
        // By the time the timer fires another tab may be in front or the form closed; then the
        // focus stays where it is.
        if (V == nullptr || V->Unit()->FileName != FileName)
            return;
        raise();
        activateWindow();
        V->setFocus(Qt::OtherFocusReason);
    });
}

void MainWindow::SaveDesktop() {
    if (!FHost->HasProject())
        return;
    try {
        FSession->SaveDesktop(this);
        statusBar()->showMessage("Saved " + Q(FHost->DesktopFileName()));
    } catch (const std::exception& E) {
        FProblems.push_back(E.what());
    }
    ShowProblems("Save Desktop");
}

// Puts the window where the project's desktop file says and reopens the modules listed there.
// Without a saved geometry the window stays as it is.
void MainWindow::RestoreDesktop() {
    int L = 0, T = 0, W = 0, H = 0;
    bool Maximized = false;
    if (FSession->DesktopGeometry(L, T, W, H, Maximized)) {
        // Set before maximizing, so that restoring the window down later returns it to these
        // bounds.
        setGeometry(L, T, W, H);
        if (Maximized)
            showMaximized();
    }
    // A listed file that is no longer in the project is passed over silently; one that is there
    // but does not open is reported.
    for (const std::string& File : FSession->DesktopModules())
        if (FHost->FindUnit(File) != nullptr && !FHost->OpenFile(File))
            FProblems.push_back("Cannot reopen " + File);
}

// Null when the front tab shows text: form tabs are scroll areas holding a FormView, source tabs
// are plain text edits.
FormView* MainWindow::ActiveFormView() const {
    auto* Scroll = qobject_cast<QScrollArea*>(FTabs->currentWidget());
    return Scroll != nullptr ? qobject_cast<FormView*>(Scroll->widget()) : nullptr;
}

void MainWindow::ComponentAdd() {
    hostcore::Unit* U = ShowActiveForm();
    if (U == nullptr) {
        statusBar()->showMessage("No active form");
        return;
    }
    NewComponentDialog Dialog(*U, this);
    if (Dialog.exec() != QDialog::Accepted)
        return;
    try {
        // The view is not touched here: the host reports the new component and DesignerChanged
        // repaints.
        FHost->DesignerAdd(Dialog.Type(), Dialog.Name());
    } catch (const std::exception& E) {
        QMessageBox::warning(this, "New Component", Q(E.what()));
    }
}

void MainWindow::ComponentDelete() {
    hostcore::Unit* U = ShowActiveForm();
    // The form itself cannot be deleted this way, just a component on it.
    if (U == nullptr || U->Selection == nullptr || U->Selection == U->Form.get()) {
        statusBar()->showMessage("Select a component of the form first");
        return;
    }
    try {
        FHost->DesignerDelete(U->Selection->Name);
    } catch (const std::exception& E) {
        QMessageBox::warning(this, "Delete Component", Q(E.what()));
    }
}

// Opens no dialog: it puts the cursor in the name field, and Enter there runs ApplyName.
void MainWindow::ComponentRename() {
    ShowActiveForm();
    FNameEdit->setFocus();
    FNameEdit->selectAll();
}

void MainWindow::ApplyName() {
    hostcore::Unit* U = FHost->ActiveFormUnit();
    if (U == nullptr || U->Selection == nullptr)
        return;
    // A copy, since the rename changes the name it is taken from.
    std::string Old = U->Selection->Name;
    std::string New = FNameEdit->text().toStdString();
    try {
        // A refusal tells why through the host's report.
        FHost->DesignerRename(Old, New);
    } catch (const std::exception& E) {
        QMessageBox::warning(this, "Rename", Q(E.what()));
    }
    // Puts the designer's name back into the field, which after a refusal still holds the text
    // typed.
    RefreshPropertyLine();
}

// Reached through the host's event, so a rename refused to an add-in is told in the status bar
// too. The unit or component may already be gone, hence the test.
void MainWindow::RenameRefused(const std::string& FileName, TComponentHandle Handle,
                               const std::string& NewName) {
    const hostcore::Unit* U = FHost->FindUnit(FileName);
    const hostcore::Component* C = FHost->FindComponent(Handle);
    if (U == nullptr || C == nullptr)
        return;
    statusBar()->showMessage("Cannot rename " + Q(C->Name) + " to '" + Q(NewName) +
                             "': " + Q(FHost->RenameFault(*U, *C, NewName)));
}

void MainWindow::InstallAddIn() {
    QFileDialog Dialog(this, "Install Add-in", QString(), "Add-in libraries (*.so);;All files (*)");
    Dialog.setObjectName("InstallDialog");
    Dialog.setFileMode(QFileDialog::ExistingFile);
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return;
    std::string Lib = Dialog.selectedFiles().first().toStdString();
    try {
        // The Qt menus are not rebuilt here; that happens when the host reports a menu change.
        FHost->LoadAddIn(Lib);
        statusBar()->showMessage("Installed " + Q(Lib));
    } catch (const std::exception& E) {
        statusBar()->showMessage("Not installed: " + Q(Lib));
        FProblems.push_back(E.what());
    }
    ShowProblems("Install");
}

// Offers the project's modules by name and opens the chosen one, showing its form or its source
// depending on Forms.
void MainWindow::ChooseModule(bool Forms) {
    const hostcore::Project* P = FHost->CurrentProject();
    if (P == nullptr) {
        statusBar()->showMessage("No project is open");
        return;
    }
    QStringList Items;
    // Runs parallel to Items, so a position in one is the position in the other; both must be
    // filled in the same pass, after units without a form are skipped.
    std::vector<std::string> Files;
    for (const auto& U : P->Units) {
        if (Forms && !U->Form)
            continue;
        Items << (Forms ? Q(U->Form->Name) : Q(U->UnitName.empty() ? U->FileName : U->UnitName));
        Files.push_back(U->FileName);
    }
    if (Items.isEmpty()) {
        statusBar()->showMessage(Forms ? "The project has no forms" : "The project has no units");
        return;
    }
    bool Ok = false;
    QString Chosen = QInputDialog::getItem(this, Forms ? "View Form" : "View Unit",
                                           Forms ? "Form:" : "Unit:", Items, 0, false, &Ok);
    // The dialog gives back a text, not a position. Of two equal texts the first is taken.
    int I = Items.indexOf(Chosen);
    if (!Ok || I < 0)
        return;
    const std::string& File = Files[std::size_t(I)];
    if (!FHost->OpenFile(File)) {
        statusBar()->showMessage("Cannot open " + Q(File));
        return;
    }
    ShowTab(File, Forms);
}

// Shows the project file's tab, making it the first time; later calls bring the same tab forward.
void MainWindow::ShowProjectSource() {
    const hostcore::Project* P = FHost->CurrentProject();
    if (P == nullptr) {
        statusBar()->showMessage("No project is open");
        return;
    }
    for (int I = 0; I < FTabs->count(); ++I)
        if (FTabs->widget(I)->property(sUnitProperty).toString() == Q(P->FileName)) {
            FTabs->setCurrentIndex(I);
            return;
        }
    auto* Source = new QPlainTextEdit(FTabs);
    Source->setObjectName("ProjectSource");
    Source->setReadOnly(true);
    // Set before the tab is added, because RefreshProjectSource and the search above find the page
    // by this property.
    Source->setProperty(sUnitProperty, Q(P->FileName));
    Source->setProperty(sFormProperty, false);
    FTabs->setCurrentIndex(FTabs->addTab(Source, QFileInfo(Q(P->FileName)).fileName()));
    // After the tab is added: it fills pages found among the tabs.
    RefreshProjectSource();
}

void MainWindow::RefreshProjectSource() {
    const hostcore::Project* P = FHost ? FHost->CurrentProject() : nullptr;
    if (P == nullptr)
        return;
    for (int I = 0; I < FTabs->count(); ++I) {
        auto* Source = qobject_cast<QPlainTextEdit*>(FTabs->widget(I));
        if (Source == nullptr || Source->property(sUnitProperty).toString() != Q(P->FileName))
            continue;
        try {
            Source->setPlainText(Q(wbformats::ReadTextFile(P->FileName)));
        } catch (const std::exception& E) {
            // The reason stands in place of the text, so that an older text is not taken for the
            // file's present one.
            Source->setPlainText(Q(E.what()));
        }
    }
}

// Closes a unit through the host, but takes a tab that belongs to no open unit, such as the
// project source, away directly.
void MainWindow::CloseTab(int Index) {
    QWidget* W = FTabs->widget(Index);
    if (W == nullptr)
        return;
    std::string File = W->property(sUnitProperty).toString().toStdString();
    // A unit's tab closes the unit, as close-file does; its other tab goes
    // with it. A changed form is offered for saving first, as at Exit; No
    // takes its changes back.
    if (FHost->FindUnit(File) != nullptr && FHost->IsFileOpen(File)) {
        if (FHost->FormChanged(File)) {
            bool Saved = false;
            if (!OfferSaves({File}, &Saved))
                return;
            // Answered No: the changes are taken back before the file closes, so that the designer
            // does not keep what the user gave up.
            if (!Saved)
                FHost->DropChanges(File);
        }
        // The tabs are not removed here: the host reports the closing and UnitClosed removes both.
        FHost->CloseFile(File);
        return;
    }
    FTabs->removeTab(Index);
    // removeTab takes the page out of the tabs but does not destroy it.
    delete W;
}

// Makes the tabs of a unit the host has opened: its source and, if it has one, its form. A unit
// that already has a tab gets no second one.
void MainWindow::UnitOpened(const std::string& FileName) {
    // What was wrong in the unit's files, read as it opened: said once the
    // command that opened it is done.
    if (!FProblems.empty())
        QTimer::singleShot(0, this, [this] { ShowProblems("Open File"); });
    hostcore::Unit* U = FHost->FindUnit(FileName);
    if (U == nullptr)
        return;
    for (int I = 0; I < FTabs->count(); ++I)
        if (FTabs->widget(I)->property(sUnitProperty).toString() == Q(FileName))
            return;
    auto* Source = new QPlainTextEdit(FTabs);
    Source->setReadOnly(true);
    Source->setPlainText(Q(U->Source));
    Source->setProperty(sUnitProperty, Q(FileName));
    Source->setProperty(sFormProperty, false);
    int Front = FTabs->addTab(Source, QFileInfo(Q(FileName)).fileName());
    if (U->Form) {
        auto* Scroll = new QScrollArea(FTabs);
        // The view keeps the pointer to the unit, so it has to go when the unit closes; UnitClosed
        // sees to that.
        auto* View = new FormView(U, Scroll);
        View->OnSelect = [this, FileName](const hostcore::Component* C) {
            // The designer commands act on the active form: make it this one.
            if (FHost->ActiveForm() != FileName)
                FHost->OpenFile(FileName);
            // The designer selects by name, so a nameless component has nothing to be selected by.
            if (C->Name.empty()) {
                statusBar()->showMessage("A component without a name cannot be selected");
                return;
            }
            try {
                FHost->DesignerSelect(C->Name);
            } catch (const std::exception& E) {
                statusBar()->showMessage(Q(E.what()));
            }
        };
        // A scroll area leaves its widget's size alone unless told otherwise, so the view needs
        // its full size set here.
        View->resize(View->sizeHint());
        Scroll->setWidget(View);
        Scroll->setProperty(sUnitProperty, Q(FileName));
        Scroll->setProperty(sFormProperty, true);
        Front = FTabs->addTab(Scroll, FormTabText(*U));
    }
    // A module just opened, from a menu or from an add-in, is what the user looks at next.
    FTabs->setCurrentIndex(Front);
}

void MainWindow::UnitClosed(const std::string& FileName) {
    // Backwards, because removing a tab moves the ones after it down by one: going forwards would
    // skip the form tab that follows its source.
    for (int I = FTabs->count() - 1; I >= 0; --I)
        if (FTabs->widget(I)->property(sUnitProperty).toString() == Q(FileName)) {
            QWidget* W = FTabs->widget(I);
            FTabs->removeTab(I);
            delete W;
        }
    RefreshPropertyLine();
}

// Brings an existing tab forward and does nothing when a unit has none. The project file is the
// exception: its tab is made if missing.
void MainWindow::ShowTab(const std::string& FileName, bool Form) {
    if (const hostcore::Project* P = FHost->CurrentProject(); P && FileName == P->FileName) {
        ShowProjectSource();
        return;
    }
    for (int I = 0; I < FTabs->count(); ++I) {
        QWidget* W = FTabs->widget(I);
        if (W->property(sUnitProperty).toString() == Q(FileName) &&
            W->property(sFormProperty).toBool() == Form) {
            FTabs->setCurrentIndex(I);
            return;
        }
    }
}

// Called after whatever may have changed a form: tells the session whether it differs from its
// file, repaints its view, renews the tab's mark and schedules the property rows.
void MainWindow::DesignerChanged(const std::string& FileName) {
    FSession->FormChanged(FileName, FHost->FormChanged(FileName));
    for (int I = 0; I < FTabs->count(); ++I) {
        auto* Scroll = qobject_cast<QScrollArea*>(FTabs->widget(I));
        if (Scroll == nullptr || Scroll->property(sUnitProperty).toString() != Q(FileName))
            continue;
        if (auto* View = qobject_cast<FormView*>(Scroll->widget())) {
            View->update();
            FTabs->setTabText(I, FormTabText(*View->Unit()));
        }
    }
    // Once for a run of changes: a deletion or its undo reports every component.
    if (FPropertiesPending)
        return;
    FPropertiesPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that a change made during the refresh is not lost.
        FPropertiesPending = false;
        RefreshPropertyLine();
    });
}

QString MainWindow::FormTabText(const hostcore::Unit& U) const {
    // The name in the designer, else the one recorded for the unit when there is no form or it has
    // no name.
    QString Name = Q(U.Form && !U.Form->Name.empty() ? U.Form->Name : U.FormName);
    // A changed form is marked until it is saved or undone back to its file.
    return FHost->FormChanged(U.FileName) ? Name + "*" : Name;
}

void MainWindow::RefreshProjectList() {
    FProjectList->clear();
    const hostcore::Project* P = FHost ? FHost->CurrentProject() : nullptr;
    if (P == nullptr)
        return;
    auto* Root = new QListWidgetItem(Q(P->Name), FProjectList);
    // The empty file name marks this row as the project's own; activating it shows the project
    // source.
    Root->setData(Qt::UserRole, QString());
    for (const auto& U : P->Units) {
        QString Text = "    " + Q(U->UnitName.empty() ? U->FileName : U->UnitName);
        // The designer's name of the form: a rename shows here at once.
        std::string Form = U->Form ? U->Form->Name : U->FormName;
        if (!Form.empty())
            Text += "  (" + Q(Form) + ")";
        auto* Item = new QListWidgetItem(Text, FProjectList);
        Item->setData(Qt::UserRole, Q(U->FileName));
    }
}

// Fills the name field and the inspector's rows from the active form's selection, or empties them
// when nothing is selected. The rows are made anew, so a field pointer from before the call must
// not be used after it.
void MainWindow::RefreshPropertyLine() {
    FPropertiesPending = false;
    hostcore::Unit* U = FHost ? FHost->ActiveFormUnit() : nullptr;
    const hostcore::Component* C = U != nullptr ? U->Selection : nullptr;
    FInspector->setRowCount(0);
    if (C == nullptr) {
        FNameEdit->clear();
        FNameEdit->setEnabled(false);
        return;
    }
    FNameEdit->setEnabled(true);
    FNameEdit->setText(Q(C->Name));
    // A text field per value: Enter sets it, as the property line renames.
    // Lists, collections and binary data are shown, not edited: a field
    // holds a number, an identifier, a string or a set.
    const TComponentHandle Handle = C->Handle();
    // Keeps the component's handle, not its pointer: when Enter is pressed and the timer fires the
    // component may be deleted, and SetProperty then finds nothing and returns.
    auto Row = [this, Handle](const QString& Name, const QString& Value, bool Editable) {
        int R = FInspector->rowCount();
        FInspector->insertRow(R);
        FInspector->setItem(R, 0, new QTableWidgetItem(Name));
        auto* Field = new QLineEdit(Value, FInspector);
        Field->setObjectName("Value." + Name);
        Field->setFrame(false);
        Field->setReadOnly(!Editable);
        if (Editable)
            connect(Field, &QLineEdit::returnPressed, this, [this, Handle, Name, Field] {
                // Later: setting it rebuilds the rows, this field among them.
                QString Text = Field->text();
                QTimer::singleShot(0, this,
                                   [this, Handle, Name, Text] { SetProperty(Handle, Name, Text); });
            });
        FInspector->setCellWidget(R, 1, Field);
    };
    // Name and Type are not among the component's properties, so they get rows of their own; the
    // type cannot be edited.
    Row("Name", Q(C->Name), true);
    Row("Type", Q(C->Type), false);
    // A value in which PropertyValueFault finds something is shown read-only.
    for (const hostcore::Property& P : C->Properties)
        Row(Q(P.Name), Q(P.Value), hostcore::PropertyValueFault(P.Value).empty());
}

// Sets one property from its row. A refusal returned as text and an error raised end in the same
// message, and an empty Fault means the value was set.
void MainWindow::SetProperty(TComponentHandle Handle, const QString& Name, const QString& Text) {
    hostcore::Component* Found = FHost ? FHost->FindComponent(Handle) : nullptr;
    if (Found == nullptr)
        return;
    hostcore::Component& C = *Found;
    std::string Fault;
    try {
        Fault = FHost->DesignerSet(C, Name.toStdString(), Text.toStdString());
    } catch (const std::exception& E) {
        Fault = E.what();
    }
    if (!Fault.empty()) {
        // Reads, for example, "Cannot set Button1.Width to abc: " and the reason; a nameless
        // component is called by its type.
        QString What =
            Name.compare("Name", Qt::CaseInsensitive) == 0
                ? "Cannot rename " + Q(C.Name) + " to '" + Text + "'"
                : "Cannot set " + Q(C.Name.empty() ? C.Type : C.Name) + "." + Name + " to " + Text;
        statusBar()->showMessage(What + ": " + Q(Fault));
    }
    // The rows show the designer's values again, a refused one too.
    RefreshPropertyLine();
}

void MainWindow::changeEvent(QEvent* E) {
    QMainWindow::changeEvent(E);
    // After the activation is done: a question box inside it would fight it.
    if (E->type() == QEvent::ActivationChange && isActiveWindow())
        QTimer::singleShot(0, this, [this] { OfferReload(); });
}

void MainWindow::OfferReload() {
    // The timer may fire after the shutdown, and closing the question box activates the window
    // again, which leads back here while the first question is still being handled.
    if (FAskingReload || FShutDown || !FSession)
        return;
    auto Changed = FSession->ProjectChangedOnDisk();
    // The second part is compared with the one last declined: after a No the same value asks
    // nothing more, and a different one brings the question back.
    if (!Changed || Changed->second == FReloadDeclined)
        return;
    FAskingReload = true;
    auto Answer = QMessageBox::question(
        this, "Project Changed",
        Q(Changed->first + " changed on disk since it was read.\n\nReload it? (No keeps the "
                           "project as it is open; the file is not written over.)"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    FAskingReload = false;
    if (Answer == QMessageBox::Yes) {
        FReloadDeclined = 0;
        // Goes the usual way of opening, so changed forms are offered for saving before the
        // project is read again.
        OpenProjectFile(Changed->first);
    } else {
        FReloadDeclined = Changed->second;
    }
}

} // namespace workbench
