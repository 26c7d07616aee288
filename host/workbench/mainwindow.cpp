#include "host/workbench/mainwindow.h"

#include "host/formats/formfile.h"
#include "host/formats/textfile.h"
#include "host/workbench/formview.h"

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

QString Q(const std::string& S) {
    return QString::fromStdString(S);
}

const char* const sUnitProperty = "unitFile";
const char* const sFormProperty = "isForm";

// The usual keys of the workbench's own commands.
const std::map<std::string, QKeySequence>& ShortCuts() {
    static const std::map<std::string, QKeySequence> Keys = {
        {"FileOpenItem", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"FileSaveItem", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"FileExitItem", QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    return Keys;
}

// Why the designer refuses NewName for Comp, in its own rules.
QString RefusalReason(const hostcore::Unit& U, const hostcore::Component* Comp,
                      const std::string& NewName) {
    if (NewName.empty())
        return "a component name cannot be empty";
    if (!hostcore::IsValidIdentifier(NewName))
        return "'" + Q(NewName) +
               "' is not a valid identifier (a letter or _, then letters, digits or _)";
    if (U.Form)
        for (hostcore::Component* Each : U.Form->PreOrder())
            if (Each != Comp && hostcore::SameName(Each->Name, NewName))
                return "the name is taken by " + Q(Each->Name) + " (" + Q(Each->Type) + ")";
    return "the designer refused the name";
}

} // namespace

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
        if (File.empty()) {
            ShowProjectSource();
            return;
        }
        if (!FHost->OpenFile(File))
            statusBar()->showMessage("Cannot open " + Q(File));
        ShowTab(File, false);
    });

    FInspectorDock = new QDockWidget("Object Inspector", this);
    FInspectorDock->setObjectName("ObjectInspector");
    FInspector = new QTableWidget(0, 2, FInspectorDock);
    FInspector->setObjectName("Properties");
    FInspector->setHorizontalHeaderLabels({"Property", "Value"});
    FInspector->horizontalHeader()->setStretchLastSection(true);
    FInspector->verticalHeader()->hide();
    FInspector->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FInspectorDock->setWidget(FInspector);
    addDockWidget(Qt::RightDockWidgetArea, FInspectorDock);
    FInspectorDock->hide();

    hostcore::HostOptions Options;
    Options.MainWindow = this;
    FHost = std::make_unique<hostcore::Host>(Options);
    FSession = std::make_unique<workbench::Session>(
        *FHost, [this](const std::string& Message) { FProblems.push_back(Message); });
    hostcore::HostEvents& E = FHost->Events;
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
    E.OnSelectionChanged = [this](const std::string& F, TComponentHandle) { DesignerChanged(F); };
    E.OnComponentRenamed = [this](const std::string& F, TComponentHandle Handle, const std::string&,
                                  const std::string&) {
        FSession->FormChanged(F);
        DesignerChanged(F);
        if (const hostcore::Unit* U = FHost->FindUnit(F);
            U && U->Form && U->Form->Handle() == Handle)
            RefreshProjectList();
    };
    E.OnRenameRefused = [this](const std::string& F, TComponentHandle Handle,
                               const std::string& NewName) { RenameRefused(F, Handle, NewName); };
    E.OnComponentAdded = [this](const std::string& F, TComponentHandle) {
        FSession->FormChanged(F);
        DesignerChanged(F);
    };
    E.OnComponentDeleted = [this](const std::string& F, TComponentHandle) {
        FSession->FormChanged(F);
        DesignerChanged(F);
    };
    E.OnPropertyChanged = [this](const std::string& F, TComponentHandle, const std::string&) {
        FSession->FormChanged(F);
        DesignerChanged(F);
    };
    E.OnMenuChanged = [this] {
        // A handler may change the menu while one of its actions runs.
        if (FMenusPending)
            return;
        FMenusPending = true;
        QTimer::singleShot(0, this, [this] {
            FMenusPending = false;
            RebuildMenus();
        });
    };
    AddOwnMenuItems();
    RebuildMenus();
    PlaceAtFirstStart();
}

MainWindow::~MainWindow() {
    Shutdown();
}

void MainWindow::PlaceAtFirstStart() {
    QScreen* S = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    QRect Area = S != nullptr ? S->availableGeometry() : QRect(0, 0, 900, 640);
    // Room for the window manager's frame, which is not known before the window shows.
    resize(std::min(900, Area.width() - 16), std::min(640, Area.height() - 48));
    move(Area.topLeft());
}

void MainWindow::Shutdown() {
    if (FShutDown)
        return;
    FShutDown = true;
    try {
        FSession->CloseProject();
    } catch (const std::exception&) {
        // Closing goes on whatever the add-ins raise: the program is ending.
    }
    FHost->UnloadAddIns();
    FSession.reset();
    FHost.reset();
}

void MainWindow::closeEvent(QCloseEvent* E) {
    // Exit closes the project as Close Project does, while the windows are
    // still as the user left them, so that the desktop save sees them.
    if (!FShutDown && !CloseProject()) {
        E->ignore();
        return;
    }
    E->accept();
    emit Closed();
}

void MainWindow::AddOwnMenuItems() {
    hostcore::MenuItem* Bar = FHost->MenuBar();
    if (Bar == nullptr)
        return;
    auto Handle = [this](const std::string& Name, std::function<void()> Action) {
        if (hostcore::MenuItem* Item = FHost->FindMenuItem(Name))
            Item->OnClick = [Action](TIMenuItemIntf*) { Action(); };
    };
    if (hostcore::MenuItem* File = FHost->FindMenuItem("FileMenu")) {
        int SaveIndex = 2;
        if (hostcore::MenuItem* Save = FHost->FindMenuItem("FileSaveItem"))
            SaveIndex = Save->Index() + 1;
        File->Insert(SaveIndex,
                     std::make_unique<hostcore::MenuItem>("Save &Desktop", "FileSaveDesktopItem"));
    }
    // "New Component..." adds to the active form; these two act on its selection.
    if (hostcore::MenuItem* NewItem = FHost->FindMenuItem("ComponentNewItem")) {
        hostcore::MenuItem* Comp = NewItem->Parent();
        Comp->Insert(NewItem->Index() + 1,
                     std::make_unique<hostcore::MenuItem>("&Delete", "ComponentDeleteItem"));
        Comp->Insert(NewItem->Index() + 2,
                     std::make_unique<hostcore::MenuItem>("&Rename", "ComponentRenameItem"));
    }
    Handle("FileOpenItem", [this] { ChooseProject(); });
    Handle("FileSaveItem", [this] { SaveForm(); });
    Handle("FileSaveDesktopItem", [this] { SaveDesktop(); });
    Handle("FileCloseItem", [this] { CloseProject(); });
    Handle("FileExitItem", [this] { close(); });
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

void MainWindow::RebuildMenus() {
    menuBar()->clear();
    hostcore::MenuItem* Bar = FHost ? FHost->MenuBar() : nullptr;
    if (Bar == nullptr)
        return;
    std::function<void(QMenu*, const hostcore::MenuItem&)> Fill = [&](QMenu* Menu,
                                                                      const hostcore::MenuItem& M) {
        for (const auto& Item : M.Items()) {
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
            A->setCheckable(Item->Flags & MenuFlags({mfChecked}));
            A->setChecked(Item->Flags & MenuFlags({mfChecked}));
            if (!Item->FromAddIn)
                if (auto Key = ShortCuts().find(Item->Name); Key != ShortCuts().end())
                    A->setShortcut(Key->second);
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

void MainWindow::ShowProblems(const QString& Title) {
    if (FProblems.empty())
        return;
    QString Text;
    for (const std::string& P : FProblems)
        Text += Q(P) + "\n";
    FProblems.clear();
    QMessageBox Box(QMessageBox::Warning, Title, Text.trimmed(), QMessageBox::Ok, this);
    Box.setTextFormat(Qt::PlainText);
    Box.exec();
}

void MainWindow::Start(const std::vector<std::string>& AddIns, const std::string& Project) {
    for (const std::string& Lib : AddIns) {
        try {
            FHost->LoadAddIn(Lib);
        } catch (const std::exception& E) {
            FProblems.push_back(E.what());
        }
    }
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
        FProblems.insert(FProblems.begin(), E.what());
    }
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
    std::vector<std::string> Changed = FSession->ChangedForms();
    if (Changed.empty())
        return true;
    QString Names;
    for (const std::string& File : Changed) {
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
    Box.setEscapeButton(QMessageBox::Cancel);
    int Answer = Box.exec();
    if (Answer == QMessageBox::No)
        return true;
    if (Answer != QMessageBox::Yes)
        return false;
    // Cancel in a question about one of them, or a failed save, stops there.
    bool Saved = true;
    for (const std::string& File : Changed)
        if (!(Saved = SaveFormAsking(File)))
            break;
    if (Saved && FProblems.empty())
        return true;
    // What could not be saved is still in the designer: nothing closes.
    ShowProblems("Save");
    return false;
}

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
    FormView* V = ActiveFormView();
    if (V == nullptr) {
        statusBar()->showMessage("No form to save");
        return;
    }
    SaveFormAsking(V->Unit()->FileName);
    ShowProblems("Save");
}

bool MainWindow::SaveFormAsking(const std::string& UnitFile) {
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
                FSession->Reload(E.File());
                statusBar()->showMessage("Reloaded " + Q(E.File()));
            } catch (const std::exception& Failed) {
                FProblems.push_back(Failed.what());
            }
            // A reloaded form has nothing left to save; after the project
            // file, the form is saved again the next time.
            return E.File() != FHost->CurrentProject()->FileName && FProblems.empty();
        } catch (const std::exception& E) {
            FProblems.push_back(E.what());
            return false;
        }
    }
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

void MainWindow::RestoreDesktop() {
    int L = 0, T = 0, W = 0, H = 0;
    bool Maximized = false;
    if (FSession->DesktopGeometry(L, T, W, H, Maximized)) {
        setGeometry(L, T, W, H);
        if (Maximized)
            showMaximized();
    }
    for (const std::string& File : FSession->DesktopModules())
        if (FHost->FindUnit(File) != nullptr && !FHost->OpenFile(File))
            FProblems.push_back("Cannot reopen " + File);
}

FormView* MainWindow::ActiveFormView() const {
    auto* Scroll = qobject_cast<QScrollArea*>(FTabs->currentWidget());
    return Scroll != nullptr ? qobject_cast<FormView*>(Scroll->widget()) : nullptr;
}

void MainWindow::ComponentAdd() {
    hostcore::Unit* U = FHost->ActiveFormUnit();
    if (U == nullptr) {
        statusBar()->showMessage("No active form");
        return;
    }
    bool Ok = false;
    QString Type =
        QInputDialog::getText(this, "New Component", "Type:", QLineEdit::Normal, "TButton", &Ok);
    if (!Ok)
        return;
    QString Name =
        QInputDialog::getText(this, "New Component", "Name:", QLineEdit::Normal, QString(), &Ok);
    if (!Ok)
        return;
    try {
        FHost->DesignerAdd(Type.trimmed().toStdString(), Name.trimmed().toStdString());
    } catch (const std::exception& E) {
        QMessageBox::warning(this, "New Component", Q(E.what()));
    }
}

void MainWindow::ComponentDelete() {
    hostcore::Unit* U = FHost->ActiveFormUnit();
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

void MainWindow::ComponentRename() {
    FNameEdit->setFocus();
    FNameEdit->selectAll();
}

void MainWindow::ApplyName() {
    hostcore::Unit* U = FHost->ActiveFormUnit();
    if (U == nullptr || U->Selection == nullptr)
        return;
    std::string Old = U->Selection->Name;
    std::string New = FNameEdit->text().toStdString();
    try {
        // A refusal tells why through the host's report.
        FHost->DesignerRename(Old, New);
    } catch (const std::exception& E) {
        QMessageBox::warning(this, "Rename", Q(E.what()));
    }
    RefreshPropertyLine();
}

void MainWindow::RenameRefused(const std::string& FileName, TComponentHandle Handle,
                               const std::string& NewName) {
    const hostcore::Unit* U = FHost->FindUnit(FileName);
    const hostcore::Component* C = FHost->FindComponent(Handle);
    if (U == nullptr || C == nullptr)
        return;
    statusBar()->showMessage("Cannot rename " + Q(C->Name) + " to '" + Q(NewName) +
                             "': " + RefusalReason(*U, C, NewName));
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
        FHost->LoadAddIn(Lib);
        statusBar()->showMessage("Installed " + Q(Lib));
    } catch (const std::exception& E) {
        FProblems.push_back(E.what());
    }
    ShowProblems("Install");
}

void MainWindow::ChooseModule(bool Forms) {
    const hostcore::Project* P = FHost->CurrentProject();
    if (P == nullptr) {
        statusBar()->showMessage("No project is open");
        return;
    }
    QStringList Items;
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
    Source->setProperty(sUnitProperty, Q(P->FileName));
    Source->setProperty(sFormProperty, false);
    FTabs->setCurrentIndex(FTabs->addTab(Source, QFileInfo(Q(P->FileName)).fileName()));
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
            Source->setPlainText(Q(E.what()));
        }
    }
}

void MainWindow::CloseTab(int Index) {
    QWidget* W = FTabs->widget(Index);
    if (W == nullptr)
        return;
    std::string File = W->property(sUnitProperty).toString().toStdString();
    // A unit's tab closes the unit, as close-file does; its other tab goes with it.
    if (FHost->FindUnit(File) != nullptr && FHost->IsFileOpen(File)) {
        FHost->CloseFile(File);
        return;
    }
    FTabs->removeTab(Index);
    delete W;
}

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
        auto* View = new FormView(U, Scroll);
        View->OnSelect = [this, FileName](const hostcore::Component* C) {
            // The designer commands act on the active form: make it this one.
            if (FHost->ActiveForm() != FileName)
                FHost->OpenFile(FileName);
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
        View->resize(View->sizeHint());
        Scroll->setWidget(View);
        Scroll->setProperty(sUnitProperty, Q(FileName));
        Scroll->setProperty(sFormProperty, true);
        Front = FTabs->addTab(Scroll, Q(U->Form->Name.empty() ? U->FormName : U->Form->Name));
    }
    // A module just opened, from a menu or from an add-in, is what the user looks at next.
    FTabs->setCurrentIndex(Front);
}

void MainWindow::UnitClosed(const std::string& FileName) {
    for (int I = FTabs->count() - 1; I >= 0; --I)
        if (FTabs->widget(I)->property(sUnitProperty).toString() == Q(FileName)) {
            QWidget* W = FTabs->widget(I);
            FTabs->removeTab(I);
            delete W;
        }
    RefreshPropertyLine();
}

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

void MainWindow::DesignerChanged(const std::string& FileName) {
    for (int I = 0; I < FTabs->count(); ++I) {
        auto* Scroll = qobject_cast<QScrollArea*>(FTabs->widget(I));
        if (Scroll == nullptr || Scroll->property(sUnitProperty).toString() != Q(FileName))
            continue;
        if (auto* View = qobject_cast<FormView*>(Scroll->widget())) {
            View->update();
            if (View->Unit()->Form)
                FTabs->setTabText(I, Q(View->Unit()->Form->Name));
        }
    }
    RefreshPropertyLine();
}

void MainWindow::RefreshProjectList() {
    FProjectList->clear();
    const hostcore::Project* P = FHost ? FHost->CurrentProject() : nullptr;
    if (P == nullptr)
        return;
    auto* Root = new QListWidgetItem(Q(P->Name), FProjectList);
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

void MainWindow::RefreshPropertyLine() {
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
    auto Row = [this](const QString& Name, const QString& Value) {
        int R = FInspector->rowCount();
        FInspector->insertRow(R);
        FInspector->setItem(R, 0, new QTableWidgetItem(Name));
        FInspector->setItem(R, 1, new QTableWidgetItem(Value));
    };
    Row("Name", Q(C->Name));
    Row("Type", Q(C->Type));
    for (const hostcore::Property& P : C->Properties)
        Row(Q(P.Name), Q(P.Value));
}

void MainWindow::changeEvent(QEvent* E) {
    QMainWindow::changeEvent(E);
    // After the activation is done: a question box inside it would fight it.
    if (E->type() == QEvent::ActivationChange && isActiveWindow())
        QTimer::singleShot(0, this, [this] { OfferReload(); });
}

void MainWindow::OfferReload() {
    if (FAskingReload || FShutDown || !FSession)
        return;
    auto Changed = FSession->ProjectChangedOnDisk();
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
        OpenProjectFile(Changed->first);
    } else {
        FReloadDeclined = Changed->second;
    }
}

} // namespace workbench
