/*
 * Times steps on a steady clock and drives Qt widgets and an add-in host, so that the benchmark
 * programs measure like with like. Record feeds one process-wide map of samples that PrintMedians
 * and Ratio read at the end. Session starts the add-in in a host, and its Tree is what ClickButton
 * and the item helpers act on. The enumeration functions fill an Enumeration in pre-order, and
 * InsertListed turns that list into tree items, relying on a parent standing before its children.
 */
#include "bench/benchsupport.h"

#include "expert/arbolynexpert.h"
#include "explorer/arbolyn.h"
#include "vcl/comctrls.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleFactory>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace bench {

double Since(Clock::time_point Start) {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

void Flush() {
    // A handler run in one pass can post layout or paint events that a later pass delivers, hence
    // more than one pass.
    for (int I = 0; I < 3; ++I)
        QCoreApplication::processEvents();
}

void Check(bool Condition, const char* What) {
    if (!Condition)
        throw std::runtime_error(What);
}

// Taken by value: the sort reorders the copy and leaves the caller's samples in the order they
// were taken.
double Median(std::vector<double> Values) {
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    // An even count gives the upper of the two middle values, not their mean: 1, 2, 3, 4 gives 3.
    return Values[Values.size() / 2];
}

double Best(const std::vector<double>& Values) {
    return Values.empty() ? 0 : *std::min_element(Values.begin(), Values.end());
}

double GrowthExponent(const std::vector<std::pair<double, double>>& Points) {
    double N = 0, Sx = 0, Sy = 0, Sxx = 0, Sxy = 0;
    for (auto [Size, Time] : Points) {
        // The logarithm needs positive values, and N must count just the points that enter the
        // sums.
        if (Size <= 0 || Time <= 0)
            continue;
        double X = std::log(Size), Y = std::log(Time);
        N += 1;
        Sx += X;
        Sy += Y;
        Sxx += X * X;
        Sxy += X * Y;
    }
    // Points (10, 1) and (100, 100) give D = 5.30 and a numerator of 10.60, so the slope is 2. Two
    // points of the same size give D = 0, and the result is 0 instead of a division by zero.
    double D = N * Sxx - Sx * Sx;
    return N < 2 || D == 0 ? 0 : (N * Sxy - Sx * Sy) / D;
}

std::map<std::string, std::vector<double>>& Samples() {
    // Made at the first call and kept until the program ends. Callers get the map itself and may
    // add samples without Record, as a benchmark does for part of an iteration.
    static std::map<std::string, std::vector<double>> S;
    return S;
}

void Record(benchmark::State& State, const std::string& Name, double Seconds) {
    // The library reports this time for benchmarks registered with UseManualTime; seconds are what
    // it expects.
    State.SetIterationTime(Seconds);
    Samples()[Name].push_back(Seconds);
}

void PrintMedians(int Decimals) {
    std::printf("\nMedians (ms):\n");
    for (const auto& [Name, Values] : Samples())
        std::printf("  %-30s %9.*f  (%zu runs)\n", Name.c_str(), Decimals, 1000 * Median(Values),
                    Values.size());
}

bool TooBig(benchmark::State& State) {
    const char* Max = std::getenv("ARBOLYN_BENCH_MAX");
    // Text that is no number reads as 0, which skips every positive size. The benchmark needs at
    // least one argument for range(0).
    if (Max && State.range(0) > std::atol(Max)) {
        // This marks the run but does not leave the benchmark function: the caller has to return
        // when it gets true.
        State.SkipWithError("above ARBOLYN_BENCH_MAX");
        return true;
    }
    return false;
}

namespace {

// The growth exponent from the previous size, or nothing for the first.
std::string Growth(double PrevN, double PrevT, double N, double T) {
    // PrevN is 0 on a row's first size, and a zero time has no logarithm; the column then stays
    // blank.
    if (PrevN <= 0 || PrevT <= 0 || T <= 0)
        return "";
    char Text[16];
    // From size 1000 at 0.002 s to size 10000 at 0.02 s is log 10 / log 10, printed as 1.00. Sizes
    // are the keys of a map, so N differs from PrevN and the divisor is not zero.
    std::snprintf(Text, sizeof Text, "%.2f", std::log(T / PrevT) / std::log(N / PrevN));
    return Text;
}

} // namespace

void PrintPairRows(const PairRows& Rows, const char* Title, const char* OwnTitle,
                   const char* BaseTitle, int Decimals) {
    std::printf("\n%-42s %8s %12s %12s %8s %8s %12s\n", Title, "size", OwnTitle, BaseTitle, "ratio",
                "growth", "base growth");
    for (const auto& [Row, Sizes] : Rows) {
        // Reset for each row, so that growth is not computed from another row's last size.
        double PrevN = 0, PrevT = 0, PrevB = 0;
        // The map yields sizes in ascending order, which makes the previous entry the next smaller
        // size.
        for (const auto& [N, P] : Sizes) {
            double Own = Median(P.Own), Base = Median(P.Base);
            std::printf("%-42s %8d %12.*f %12.*f %8.2f %8s %12s\n", Row.c_str(), N, Decimals,
                        1000 * Own, Decimals, 1000 * Base, Base > 0 ? Own / Base : 0.0,
                        Growth(PrevN, PrevT, N, Own).c_str(),
                        Growth(PrevN, PrevB, N, Base).c_str());
            PrevN = N;
            PrevT = Own;
            PrevB = Base;
        }
    }
}

std::string Ratio(const char* A, const char* B, int Decimals) {
    auto& S = Samples();
    // The names are looked up with count first because S[A] would insert an empty entry for a
    // missing name, and PrintMedians would then list it.
    if (!S.count(A) || !S.count(B) || Median(S[B]) == 0)
        return "n/a";
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%.*f", Decimals, Median(S[A]) / Median(S[B]));
    return Buffer;
}

std::unique_ptr<QTreeWidget> BareTree() {
    auto W = std::make_unique<QTreeWidget>();
    W->setColumnCount(1);
    W->setHeaderHidden(true);
    // Lets the view take one row's height for all rows instead of measuring each.
    W->setUniformRowHeights(true);
    W->setIndentation(19);
    W->setSelectionMode(QAbstractItemView::SingleSelection);
    W->setEditTriggers(QAbstractItemView::EditKeyPressed);
    if (QStyle* Classic = QStyleFactory::create(QStringLiteral("Windows"))) {
        // setStyle does not take ownership, so the tree is made the style's parent and deletes it.
        // Where the factory has no such style, the tree keeps the application's.
        Classic->setParent(W.get());
        W->setStyle(Classic);
    }
    W->setIconSize(QSize(0, 0));
    // The explorer's tree in its window's first layout: both paint as much.
    W->resize(228, 278);
    // Shown and flushed here, so that the first layout and paint fall outside any time taken
    // later.
    W->show();
    Flush();
    return W;
}

void EditCurrentLabel(QTreeWidget* Tree, const QString& Text) {
    auto Key = [](QWidget* To, int Code) {
        for (QEvent::Type Type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent Event(Type, Code, Qt::NoModifier);
            QCoreApplication::sendEvent(To, &Event);
        }
    };
    Key(Tree, Qt::Key_F2);
    // An item view makes its editor a child of the viewport. None appears if the tree has no
    // current item or the item lacks the editable flag.
    auto* Editor = Tree->viewport()->findChild<QLineEdit*>();
    Check(Editor != nullptr, "F2 started no edit");
    Editor->setText(Text);
    Key(Editor, Qt::Key_Return);
    // The commit is queued behind the key event, so the label changes during these passes.
    Flush();
    // The closed editor is released with deleteLater, and processEvents does not by itself deliver
    // such deletions; they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Check(Tree->viewport()->findChild<QLineEdit*>() == nullptr ||
              !Tree->viewport()->findChild<QLineEdit*>()->isVisible(),
          "Enter left the edit open");
}

QTreeWidgetItem* FindItem(QTreeWidgetItem* Parent, const QString& Text) {
    // Looks at direct children, not deeper; among equal texts the first wins.
    for (int I = 0; I < Parent->childCount(); ++I)
        if (Parent->child(I)->text(0) == Text)
            return Parent->child(I);
    return nullptr;
}

int CountBelow(QTreeWidgetItem* Item) {
    int N = 0;
    // An item with two children, one of which has a child of its own, counts (1 + 1) + (1 + 0) =
    // 3.
    for (int I = 0; I < Item->childCount(); ++I)
        N += 1 + CountBelow(Item->child(I));
    return N;
}

void ClickButton(QTreeWidget* Tree, QTreeWidgetItem* Item) {
    QRect R = Tree->visualItemRect(Item);
    // The item's rectangle begins right of its expand button, which sits in the indentation before
    // it: with left at 57 and indentation 19, the click lands at x = 48. The item must already be
    // laid out and in view, or the rectangle is of no use.
    QPoint At(R.left() - Tree->indentation() / 2, R.center().y());
    QWidget* Viewport = Tree->viewport();
    for (QEvent::Type Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // Buttons is the state after the event, so a release reports none held while still naming
        // the left button as its cause.
        Qt::MouseButtons Buttons = Type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent Event(Type, QPointF(At), QPointF(Viewport->mapToGlobal(At)), Qt::LeftButton,
                          Buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(Viewport, &Event);
    }
}

Session::Session() {
    // Set before the add-in starts, so that a question asked during its start also ends the
    // program instead of waiting for an answer.
    SetDialogAnswerer([](const std::string& Caption, const std::string& Message) -> int {
        std::fprintf(stderr, "unexpected question: %s: %s\n", Caption.c_str(), Message.c_str());
        std::abort();
    });
    H = std::make_unique<hostcore::Host>();
    H->InitAddIn(InitExpert);
}

Session::~Session() {
    // The order counts: add-ins are unloaded while their host still exists, then the forms go,
    // then the host. The globals are cleared so that a later Session in the same process does not
    // begin with this one's pointers.
    H->UnloadAddIns();
    Application->DestroyForms();
    H.reset();
    ArbolynExpert = nullptr;
    ToolServices = nullptr;
    SetDialogAnswerer(nullptr);
}

void Session::Open(hostcore::Project Project, const std::string& UnitFile) {
    H->OpenProject(std::move(Project));
    Check(H->OpenFile(UnitFile), "the form's file did not open");
}

void Session::OpenWindow() {
    H->ClickMenuItem("ViewArbolynItem");
    Check(Arbolyn != nullptr, "the explorer window did not open");
    Flush();
}

QTreeWidget* Session::Tree() const {
    // Needs OpenWindow first, since the window pointer is followed without a test.
    return Arbolyn->TreeView1->Widget();
}

namespace {

void Messages(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (Message.startsWith(QStringLiteral("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(Type, Context, Message)));
}

} // namespace

void UseOffscreenPlatform() {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(Messages);
}

bool AboveBenchMax(benchmark::State& State) {
    const char* Max = std::getenv("ARBOLYN_BENCH_MAX");
    if (Max && State.range(0) > std::atol(Max)) {
        State.SkipWithError("above ARBOLYN_BENCH_MAX");
        return true;
    }
    return false;
}

bool RunBenchmarks(int& Argc, char** Argv) {
    // Takes the flags it knows out of Argc and Argv; whatever is left over is what the next call
    // reports.
    benchmark::Initialize(&Argc, Argv);
    if (benchmark::ReportUnrecognizedArguments(Argc, Argv))
        return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

namespace {

bool ListChild(void* Param, TIComponentInterface* Component) {
    auto* E = static_cast<Enumeration*>(Param);
    // Takes over the reference handed to the callback and drops it on return.
    TRef<TIComponentInterface> Child(Component);
    Listed L{E->Parent, Child->GetComponentHandle(), {}};
    Child->GetPropValueByName("Name", L.Name);
    // The index the component is about to get, read before the push. For Panel1 holding Button1,
    // followed by Button2 on the form, the parents come out as -1, 0, -1.
    int Self = int(E->Items.size());
    E->Items.push_back(std::move(L));
    // E->Parent serves as a stack: set to this component for the recursion, then put back so that
    // the next sibling gets the right parent.
    int Outer = E->Parent;
    E->Parent = Self;
    Child->GetChildren(E, ListChild);
    E->Parent = Outer;
    return true;
}

} // namespace

double EnumerateThroughHost(TIToolServices* Services, const std::string& FileName, Enumeration& E) {
    auto Start = Clock::now();
    TRef<TIModuleInterface> Module(Services->GetModuleInterface(FileName));
    TRef<TIFormInterface> FormInterface(Module->GetFormInterface());
    TRef<TIComponentInterface> Form(FormInterface->GetFormComponent());
    Form->GetComponentHandle();
    Form->GetChildren(&E, ListChild);
    // The time is computed before the references above are released, so releasing them is not
    // counted.
    return Since(Start);
}

double InsertListed(QTreeWidget* W, QTreeWidgetItem* Form, const Enumeration& E) {
    auto Start = Clock::now();
    W->setUpdatesEnabled(false);
    std::vector<QTreeWidgetItem*> Made(E.Items.size());
    QList<QTreeWidgetItem*> Top;
    for (std::size_t I = 0; I < E.Items.size(); ++I) {
        const Listed& L = E.Items[I];
        // Made[L.Parent] is already filled because the list is in pre-order. The items stay
        // detached from the tree here, so the view is not notified of each one.
        auto* Item = L.Parent < 0 ? new QTreeWidgetItem() : new QTreeWidgetItem(Made[L.Parent]);
        Item->setText(0, QString::fromStdString(L.Name));
        Item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(L.Handle)));
        if (L.Parent < 0)
            Top.push_back(Item);
        Made[I] = Item;
    }
    // One insertion hands the top items, and through them their descendants, to the form's item.
    Form->addChildren(Top);
    Form->setExpanded(true);
    W->setUpdatesEnabled(true);
    Flush();
    return Since(Start);
}

namespace {

class LeastComponent : public TIComponentInterface {
public:
    // Keeps a reference to the model's component, which must outlive this object.
    explicit LeastComponent(hostcore::Component& AComp) : FComp(AComp) {}
    std::string GetComponentType() override { return FComp.Type; }
    TComponentHandle GetComponentHandle() override { return FComp.Handle(); }
    bool IsTControl() override { return false; }
    bool GetPropValueByName(const std::string& Name, std::string& Value) override {
        if (!hostcore::SameName(Name, "Name"))
            return false;
        Value = FComp.Name;
        return true;
    }
    bool SetPropByName(const std::string&, const std::string&) override { return false; }
    bool GetChildren(void* Param, TGetChildCallback Proc) override {
        for (std::size_t I = 0; I < FComp.Children.size(); ++I) {
            TIComponentInterface* Child = nullptr;
            // Empty means that MakeBelow was not called, since with no children the loop does not
            // run. Otherwise FMade matches FComp.Children index by index, so the model must not
            // change in between.
            if (FMade.empty()) {
                Child = new LeastComponent(*FComp.Children[I]);
            } else {
                Child = FMade[I].Get();
                // The callback releases one reference; without this one it would use up the
                // reference FMade holds.
                Child->AddRef();
            }
            if (!Proc(Param, Child))
                break;
        }
        return true;
    }
    bool Select() override { return false; }
    bool Focus() override { return false; }
    bool Delete() override { return false; }

    // The objects of the whole subtree, made now; each then keeps its maker's
    // reference until the root goes.
    void MakeBelow() {
        for (const auto& Child : FComp.Children) {
            FMade.emplace_back(new LeastComponent(*Child));
            FMade.back()->MakeBelow();
        }
    }
    ~LeastComponent() override = default;

private:
    hostcore::Component& FComp;
    std::vector<TRef<LeastComponent>> FMade;
};

} // namespace

double EnumerateThroughLeastHost(hostcore::Component& Form, Enumeration& E, LeastObjects Objects) {
    TRef<LeastComponent> Root(new LeastComponent(Form));
    if (Objects == LeastObjects::MadeBefore)
        Root->MakeBelow();
    // Objects made beforehand are built before this point and released after the time is taken;
    // those made per hand-out are created and destroyed within it.
    auto Start = Clock::now();
    Root->GetComponentHandle();
    Root->GetChildren(&E, ListChild);
    return Since(Start);
}

void WalkModel(hostcore::Component& Comp, Enumeration& E, int Parent) {
    for (const auto& Child : Comp.Children) {
        // Same pre-order and indices as ListChild, with the parent passed as an argument instead
        // of kept in E.
        int Self = int(E.Items.size());
        E.Items.push_back({Parent, Child->Handle(), Child->Name});
        WalkModel(*Child, E, Self);
    }
}

} // namespace bench
