// The workbench's real window, with the built add-in loaded through its entry
// point, over a copy of a small project in a folder of its own; driven by key
// and mouse input on the real widgets, and on a real X server with a window
// manager (wm.workbench) by the window manager's own close requests.
#pragma once

#include "host/workbench/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace wbtest {

namespace fs = std::filesystem;

inline std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

inline void WriteFile(const std::string& Path, const std::string& Text) {
    std::ofstream(Path, std::ios::binary) << Text;
}

inline QWidget* ExplorerWindow() {
    for (QWidget* W : QApplication::topLevelWidgets())
        if (W->objectName() == "Arbolyn")
            return W;
    return nullptr;
}

inline bool OnXcb() {
    return QGuiApplication::platformName() == "xcb";
}

// The close request a window manager's close button makes: on X, a
// _NET_CLOSE_WINDOW message to the root window, which the window manager
// turns into WM_DELETE_WINDOW for the window; elsewhere Qt's own close.
void CloseAsTheWindowManagerWould(QWidget* Window);

// A key pressed and released at the window that has the focus: on X, key
// events sent through the X server to Window's window, which Qt reads as
// the keyboard's; elsewhere Qt's test input on Window.
void PressKey(QWidget* Window, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);

class WorkbenchTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Folder = Dir.path().toStdString();
        fs::copy(fs::path(ARBOLYN_SOURCE_DIR) / "tests/e2e/fixtures/small", Folder,
                 fs::copy_options::recursive);
        Project = Path("Small.qpr");
        Desktop = Path("Small.qdk");
        FAnswer = new QTimer;
        FAnswer->setInterval(20);
        QObject::connect(FAnswer, &QTimer::timeout, [this] { AnswerDialog(); });
        FAnswer->start();
    }
    void TearDown() override {
        delete FAnswer;
        FAnswer = nullptr;
        if (W)
            W->Shutdown();
        W.reset();
        EXPECT_EQ(ExplorerWindow(), nullptr) << "the window outlived the library";
    }

    std::string Path(const std::string& Name) const { return (fs::path(Folder) / Name).string(); }

    // A new window, shown as the program shows it, then the add-in and the project.
    void Start(bool WithAddIn = true) {
        W = std::make_unique<workbench::MainWindow>();
        Closed = false;
        QObject::connect(W.get(), &workbench::MainWindow::Closed, [this] { Closed = true; });
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
        std::vector<std::string> AddIns;
        if (WithAddIn)
            AddIns.push_back(ARBOLYN_ADDIN_PATH);
        W->Start(AddIns, Project);
        Settle();
    }
    // The exit: the program ends the window as main() does.
    void Restart() {
        W->Shutdown();
        W.reset();
        Start();
    }

    void Settle() {
        for (int I = 0; I < 5; ++I) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }
    // As a click on the main window would: keys go to it from now on.
    void Activate() {
        for (int Try = 0; Try < 50 && QApplication::activeWindow() != W.get(); ++Try) {
            W->raise();
            W->activateWindow();
            QTest::qWait(20);
        }
        EXPECT_EQ(QApplication::activeWindow(), W.get());
    }
    // The explorer's window opened from its menu item and made the active
    // window, as a click on it would.
    QWidget* ActivateExplorer() {
        Choose("ViewArbolynItem");
        QWidget* Explorer = ExplorerWindow();
        for (int Try = 0; Explorer && Try < 50 && QApplication::activeWindow() != Explorer; ++Try) {
            Explorer->activateWindow();
            QTest::qWait(20);
        }
        return Explorer;
    }
    QTabWidget* Tabs() { return W->findChild<QTabWidget*>("Tabs"); }
    QString CurrentTab() { return Tabs()->tabText(Tabs()->currentIndex()); }
    std::string Status() { return W->statusBar()->currentMessage().toStdString(); }
    QAction* Action(const std::string& Name) {
        return W->menuBar()->findChild<QAction*>(QString::fromStdString(Name));
    }
    // Chooses the item as a click on it would (the host runs its handler next turn).
    void Choose(const std::string& Name) {
        QAction* A = Action(Name);
        ASSERT_NE(A, nullptr) << Name;
        A->trigger();
        Settle();
    }
    // Queues Answer for the next modal dialog that shows; answers run in order,
    // one per dialog. A dialog nobody expected fails the test and is closed.
    void OnNextDialog(std::function<void(QWidget*)> Answer) {
        FAnswers.push_back(std::move(Answer));
    }
    std::vector<std::string> StagingFiles() const {
        std::vector<std::string> Left;
        for (const auto& E : fs::directory_iterator(Folder))
            if (E.path().filename().string().find(".staging") != std::string::npos)
                Left.push_back(E.path().filename().string());
        return Left;
    }

    QTemporaryDir Dir;
    std::string Folder;
    std::string Project;
    std::string Desktop;
    std::unique_ptr<workbench::MainWindow> W;
    bool Closed = false;
    std::vector<std::string> Asked;

private:
    // The dialog showing now and not answered yet: the active modal one, or
    // else any modal window that shows, since the modal stack can still name
    // one that is closing while the next one opens.
    QWidget* ShownModal() const {
        QWidget* Modal = QApplication::activeModalWidget();
        if (Modal != nullptr && Modal->isVisible() && Modal != FAnswered)
            return Modal;
        for (QWidget* Top : QApplication::topLevelWidgets())
            if (Top->isVisible() && Top->isModal() && Top != FAnswered)
                return Top;
        return nullptr;
    }
    void AnswerDialog() {
        QWidget* Modal = ShownModal();
        if (Modal == nullptr) {
            FUnexpected = 0;
            // A dialog may not take an answer given too early or in a way it
            // ignores: the same answer is given again while it stays open,
            // then the test fails and the dialog is closed.
            QWidget* Stays = QApplication::activeModalWidget();
            if (Stays != nullptr && Stays == FAnswered && Stays->isVisible() && FLastAnswer) {
                if (++FStuck % 50 == 0) {
                    if (FStuck > 500) {
                        ADD_FAILURE() << "a dialog that stays open after its answer: "
                                      << Stays->objectName().toStdString();
                        FLastAnswer = nullptr;
                        QMetaObject::invokeMethod(Stays, "reject", Qt::QueuedConnection);
                        return;
                    }
                    FLastAnswer(Stays);
                }
            } else {
                FStuck = 0;
            }
            return;
        }
        FStuck = 0;
        if (FAnswers.empty()) {
            if (++FUnexpected < 150)
                return;
            ADD_FAILURE() << "a dialog nobody answers: " << Modal->objectName().toStdString() << " "
                          << Modal->windowTitle().toStdString();
            FAnswered = Modal;
            FLastAnswer = nullptr;
            QMetaObject::invokeMethod(Modal, "reject", Qt::QueuedConnection);
            return;
        }
        FAnswered = Modal;
        FLastAnswer = std::move(FAnswers.front());
        FAnswers.erase(FAnswers.begin());
        Asked.push_back(Modal->objectName().toStdString());
        FLastAnswer(Modal);
    }

    QTimer* FAnswer = nullptr;
    int FUnexpected = 0;
    QPointer<QWidget> FAnswered;
    std::vector<std::function<void(QWidget*)>> FAnswers;
    std::function<void(QWidget*)> FLastAnswer; // given to FAnswered
    int FStuck = 0;
};

} // namespace wbtest
