#include "host/workbench/mainwindow.h"

#include "host/workbench/formview.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace workbench {

namespace {

QString Q(const std::string& S) {
    return QString::fromStdString(S);
}

const char* const sUnitProperty = "unitFile";
const char* const sFormProperty = "isForm";

} // namespace

MainWindow::MainWindow() {
    setObjectName("Workbench");
    setWindowTitle("Workbench");
    resize(900, 640);

    auto* Central = new QWidget(this);
    auto* Layout = new QVBoxLayout(Central);
    auto* Line = new QHBoxLayout();
    Line->addWidget(new QLabel("Name:", Central));
    FNameEdit = new QLineEdit(Central);
    FNameEdit->setObjectName("PropertyName");
    FNameEdit->setEnabled(false);
    Line->addWidget(FNameEdit, 1);
    Layout->addLayout(Line);
    FTabs = new QTabWidget(Central);
    Layout->addWidget(FTabs, 1);
    setCentralWidget(Central);
    connect(FNameEdit, &QLineEdit::returnPressed, this, [this] { ApplyName(); });
    connect(FTabs, &QTabWidget::currentChanged, this, [this] {
        if (FormView* V = ActiveFormView(); V != nullptr && V->Unit()->Form && FHost)
            if (!V->Unit()->Form->Name.empty() && FHost->ActiveFormUnit() != V->Unit()) {
                FHost->OpenFile(V->Unit()->FileName);
            }
        RefreshPropertyLine();
    });

    FProjectDock = new QDockWidget("Project Manager", this);
    FProjectDock->setObjectName("ProjectManager");
    FProjectList = new QListWidget(FProjectDock);
    FProjectDock->setWidget(FProjectList);
    addDockWidget(Qt::LeftDockWidgetArea, FProjectDock);
    connect(FProjectList, &QListWidget::itemActivated, this, [this](QListWidgetItem* Item) {
        std::string File = Item->data(Qt::UserRole).toString().toStdString();
        if (!File.empty() && !FHost->OpenFile(File))
            statusBar()->showMessage("Cannot open " + Q(File));
        ShowTab(File, false);
    });

    hostcore::HostOptions Options;
    Options.MainWindow = this;
    FHost = std::make_unique<hostcore::Host>(Options);
    FSession = std::make_unique<Session>(
        *FHost, [this](const std::string& Message) { FProblems.push_back(Message); });
    hostcore::HostEvents& E = FHost->Events;
    E.OnError = [this](const std::string& Message) {
        QMessageBox::warning(this, "Workbench", Q(Message));
    };
    E.OnProjectOpened = [this](const std::string& FileName) {
        setWindowTitle("Workbench - " + QFileInfo(Q(FileName)).fileName());
        RefreshProjectList();
    };
    E.OnProjectClosed = [this](const std::string&) {
        setWindowTitle("Workbench");
        RefreshProjectList();
    };
    E.OnUnitAdded = [this](const std::string&) { RefreshProjectList(); };
    E.OnUnitRemoved = [this](const std::string&) { RefreshProjectList(); };
    E.OnUnitOpened = [this](const std::string& F) { UnitOpened(F); };
    E.OnUnitClosed = [this](const std::string& F) { UnitClosed(F); };
    E.OnShowSource = [this](const std::string& F) { ShowTab(F, false); };
    E.OnShowForm = [this](const std::string& F) { ShowTab(F, true); };
    E.OnSelectionChanged = [this](const std::string& F, TComponentHandle) { DesignerChanged(F); };
    E.OnComponentRenamed = [this](const std::string& F, TComponentHandle, const std::string&,
                                  const std::string&) { DesignerChanged(F); };
    E.OnComponentAdded = [this](const std::string& F, TComponentHandle) { DesignerChanged(F); };
    E.OnComponentDeleted = [this](const std::string& F, TComponentHandle) { DesignerChanged(F); };
    E.OnPropertyChanged = [this](const std::string& F, TComponentHandle, const std::string&) {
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
}

MainWindow::~MainWindow() {
    Shutdown();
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
    E->accept();
    QApplication::quit();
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
    if (hostcore::MenuItem* Comp = FHost->FindMenuItem("ComponentMenu")) {
        Comp->Insert(0, std::make_unique<hostcore::MenuItem>("&Add...", "ComponentAddItem"));
        Comp->Insert(1, std::make_unique<hostcore::MenuItem>("&Delete", "ComponentDeleteItem"));
        Comp->Insert(2, std::make_unique<hostcore::MenuItem>("&Rename", "ComponentRenameItem"));
    }
    Handle("FileOpenItem", [this] { ChooseProject(); });
    Handle("FileSaveItem", [this] { SaveForm(); });
    Handle("FileSaveDesktopItem", [this] { SaveDesktop(); });
    Handle("FileCloseItem", [this] { CloseProject(); });
    Handle("FileExitItem", [this] { close(); });
    Handle("ViewPrjMgrItem", [this] {
        FProjectDock->show();
        FProjectDock->raise();
    });
    Handle("ComponentAddItem", [this] { ComponentAdd(); });
    Handle("ComponentDeleteItem", [this] { ComponentDelete(); });
    Handle("ComponentRenameItem", [this] { ComponentRename(); });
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
    QString File = QFileDialog::getOpenFileName(this, "Open Project", QString(),
                                                "Projects (*.qpr);;All files (*)");
    if (!File.isEmpty())
        OpenProjectFile(File.toStdString());
}

void MainWindow::CloseProject() {
    try {
        FSession->CloseProject();
    } catch (const std::exception& E) {
        FProblems.push_back(E.what());
    }
    ShowProblems("Close Project");
}

void MainWindow::SaveForm() {
    FormView* V = ActiveFormView();
    if (V == nullptr) {
        statusBar()->showMessage("No form to save");
        return;
    }
    try {
        FSession->SaveForm(V->Unit()->FileName);
        statusBar()->showMessage("Saved " + Q(V->Unit()->FileName));
    } catch (const std::exception& E) {
        FProblems.push_back(E.what());
    }
    ShowProblems("Save");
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
        QInputDialog::getText(this, "Add Component", "Type:", QLineEdit::Normal, "TButton", &Ok);
    if (!Ok)
        return;
    QString Name =
        QInputDialog::getText(this, "Add Component", "Name:", QLineEdit::Normal, QString(), &Ok);
    if (!Ok)
        return;
    try {
        FHost->DesignerAdd(Type.trimmed().toStdString(), Name.trimmed().toStdString());
    } catch (const std::exception& E) {
        QMessageBox::warning(this, "Add Component", Q(E.what()));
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
    bool Accepted = false;
    try {
        Accepted = FHost->DesignerRename(Old, New);
    } catch (const std::exception& E) {
        QMessageBox::warning(this, "Rename", Q(E.what()));
    }
    if (!Accepted)
        statusBar()->showMessage("'" + Q(New) + "' is not a valid, unused component name");
    RefreshPropertyLine();
}

void MainWindow::UnitOpened(const std::string& FileName) {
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
    FTabs->addTab(Source, QFileInfo(Q(FileName)).fileName());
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
        FTabs->addTab(Scroll, Q(U->Form->Name.empty() ? U->FormName : U->Form->Name));
    }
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
        if (!U->FormName.empty())
            Text += "  (" + Q(U->FormName) + ")";
        auto* Item = new QListWidgetItem(Text, FProjectList);
        Item->setData(Qt::UserRole, Q(U->FileName));
    }
}

void MainWindow::RefreshPropertyLine() {
    hostcore::Unit* U = FHost ? FHost->ActiveFormUnit() : nullptr;
    if (U == nullptr || U->Selection == nullptr) {
        FNameEdit->clear();
        FNameEdit->setEnabled(false);
        return;
    }
    FNameEdit->setEnabled(true);
    FNameEdit->setText(Q(U->Selection->Name));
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
