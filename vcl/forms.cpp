#include "vcl/forms.h"
#include "vcl/formwidget.h"
#include "vcl/menukey.h"
#include "vcl/menus.h"
#include "vcl/windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFont>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

// --- TComponent -------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
    if (FOwner != nullptr)
        FOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (FOwner != nullptr)
        FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& AName) {
    FName = AName;
    if (QObject* Object = NamedObject())
        Object->setObjectName(QString::fromStdString(AName));
}

void TComponent::DestroyComponents() {
    while (!FComponents.empty())
        Free(FComponents.back());
}

void TComponent::Free(TComponent* AComponent) {
    if (AComponent == nullptr)
        return;
    AComponent->BeforeDestruction();
    delete AComponent;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    FComponents.push_back(AComponent);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    auto It = std::find(FComponents.begin(), FComponents.end(), AComponent);
    if (It != FComponents.end())
        FComponents.erase(It);
}

// --- TApplication -----------------------------------------------------------

static TApplication TheApplication;
TApplication* Application = &TheApplication;

TApplication::~TApplication() {
    DestroyForms();
}

void TApplication::FormCreated(TForm* AForm) {
    SafeCall([&] {
        if (AForm->OnCreate)
            AForm->OnCreate(AForm);
    });
}

void TApplication::HandleException(const std::exception& E) {
    ShowException(E.what());
}

void TApplication::ShowException(const std::string& Message) {
    try {
        if (OnException) {
            OnException(Message);
            return;
        }
        if (QApplication::instance() == nullptr) {
            std::fprintf(stderr, "%s\n", Message.c_str());
            return;
        }
        QMessageBox Box(QMessageBox::Critical, QStringLiteral("Error"),
                        QString::fromStdString(Message), QMessageBox::Ok);
        Box.setTextFormat(Qt::PlainText);
        Box.exec();
    } catch (const std::exception& E) {
        // The error display itself failed: nothing may leave through Qt.
        std::fprintf(stderr, "%s\n%s\n", Message.c_str(), E.what());
    } catch (...) {
        std::fprintf(stderr, "%s\n", Message.c_str());
    }
}

void TApplication::DestroyForms() {
    // Forms only: the application owns nothing else.
    DestroyComponents();
}

bool SafeCall(const std::function<void()>& AHandler) {
    try {
        AHandler();
        return true;
    } catch (const std::exception& E) {
        Application->HandleException(E);
    } catch (...) {
        Application->ShowException("Unknown error");
    }
    return false;
}

// Widgets may only be deleted while Qt still runs; at the very end of the
// process the application object outlives the QApplication.
static void DeleteWidget(QWidget* AWidget) {
    if (AWidget != nullptr && QApplication::instance() != nullptr)
        delete AWidget;
}

// --- TFormWidget ------------------------------------------------------------

TFormWidget::TFormWidget(TForm* AForm) : QWidget(nullptr, Qt::Tool), FForm(AForm) {
    FSettle.setSingleShot(true);
    FSettle.setInterval(500);
    QObject::connect(&FSettle, &QTimer::timeout, this, [this] {
        if (FForm != nullptr)
            FForm->PlatformSettled();
    });
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
}

void TFormWidget::closeEvent(QCloseEvent* E) {
    E->ignore();
    if (FForm != nullptr)
        FForm->Hide();
}

void TFormWidget::contextMenuEvent(QContextMenuEvent* E) {
    if (FForm != nullptr && FForm->PopupMenu() != nullptr) {
        E->accept();
        FForm->ContextMenu(E->globalPos());
        return;
    }
    QWidget::contextMenuEvent(E);
}

void TFormWidget::moveEvent(QMoveEvent* E) {
    QWidget::moveEvent(E);
    if (FForm != nullptr)
        FForm->PlatformMoved();
}

void TFormWidget::resizeEvent(QResizeEvent* E) {
    QWidget::resizeEvent(E);
    if (FForm != nullptr)
        FForm->PlatformMoved();
}

void TFormWidget::showEvent(QShowEvent* E) {
    QWidget::showEvent(E);
    if (FForm == nullptr)
        return;
    // The platform window exists now, and is not on the screen yet.
    FForm->AttachTransientParent();
    if (FForm->FWindowState == wsNormal && FForm->FrameKnownAtShow())
        FForm->ApplyGeometry();
}

void TFormWidget::changeEvent(QEvent* E) {
    QWidget::changeEvent(E);
    if (FForm != nullptr && E->type() == QEvent::WindowStateChange)
        FForm->PlatformStateChanged();
}

// --- TForm ------------------------------------------------------------------

TForm::TForm(TComponent* AOwner) : TComponent(AOwner) {
    FWidget = new TFormWidget(this);
    WatchContextMenuKey(FWidget);
    FBounds = FNormalBounds = QRect(0, 0, 320, 240);
    ApplyGeometry();
    PublishState();
}

void TForm::BeforeDestruction() {
    if (FDestroyRan)
        return;
    FDestroyRan = true;
    SafeCall([&] {
        if (OnDestroy)
            OnDestroy(this);
    });
}

TForm::~TForm() {
    BeforeDestruction();
    SetPopupMenu(nullptr);
    if (FWidget)
        FWidget->FForm = nullptr;
    // The controls go before the window that holds their widgets.
    DestroyComponents();
    DeleteWidget(FWidget.data());
}

QObject* TForm::NamedObject() const {
    return FWidget.data();
}

QWidget* TForm::Widget() const {
    return FWidget.data();
}

std::string TForm::Caption() const {
    return FWidget ? FWidget->windowTitle().toStdString() : std::string();
}

void TForm::SetCaption(const std::string& ACaption) {
    if (FWidget)
        FWidget->setWindowTitle(QString::fromStdString(ACaption));
}

void TForm::SetFont(const std::string& AName, int AHeight) {
    if (!FWidget)
        return;
    // A face the system lacks falls back to its nearest; the height is the
    // character height in design pixels (negative, as forms store it).
    QFont Font(QString::fromStdString(AName));
    Font.setPixelSize(std::max(1, Scale(std::abs(AHeight))));
    FWidget->setFont(Font);
}

void TForm::SetBorderStyle(TBorderStyle AStyle) {
    FBorderStyle = AStyle;
    if (!FWidget)
        return;
    Qt::WindowFlags Flags = Qt::Tool;
    if (AStyle == bsNone)
        Flags |= Qt::FramelessWindowHint;
    else if (AStyle == bsDialog || AStyle == bsSingle || AStyle == bsToolWindow)
        Flags |= Qt::MSWindowsFixedSizeDialogHint;
    bool WasVisible = FWidget->isVisible();
    // Another style, another frame: learnt afresh.
    FFrame = QMargins();
    ++FApplying;
    FWidget->setWindowFlags(Flags);
    --FApplying;
    ApplyGeometry();
    if (WasVisible)
        SetVisible(true);
}

void TForm::SetLeft(int ALeft) {
    SetBounds(ALeft, Top(), Width(), Height());
}
void TForm::SetTop(int ATop) {
    SetBounds(Left(), ATop, Width(), Height());
}
void TForm::SetWidth(int AWidth) {
    SetBounds(Left(), Top(), AWidth, Height());
}
void TForm::SetHeight(int AHeight) {
    SetBounds(Left(), Top(), Width(), AHeight);
}

// Within Qt's widget range, so that no edge or frame added to it overflows.
static int WidgetCoordinate(int A) {
    return std::clamp(A, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}
static int WidgetExtent(int A) {
    return std::clamp(A, 0, QWIDGETSIZE_MAX);
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FBounds = QRect(WidgetCoordinate(ALeft), WidgetCoordinate(ATop), WidgetExtent(AWidth),
                    WidgetExtent(AHeight));
    // Outside the normal state the platform keeps the window where its state
    // puts it; the restored rectangle stays as it was.  A maximised window
    // keeps to its screen.
    if (FWindowState == wsNormal) {
        FNormalBounds = FBounds;
        ApplyGeometry();
    } else if (FWindowState == wsMaximized) {
        FLayerMaximised = true;
        FBounds =
            FitIntoArea({ALeft, ATop, AWidth, AHeight}, MaximisedArea(FNormalBounds), LeastSize());
    }
    PublishState();
}

static TWindowState StateOf(Qt::WindowStates AStates) {
    if (AStates & Qt::WindowMinimized)
        return wsMinimized;
    if (AStates & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return wsMaximized;
    return wsNormal;
}

// A platform with a window manager answers the layer's requests later, in
// steps, and may answer an older request after a newer one; offscreen and
// minimal answer at once.
static bool PlatformAnswersLater() {
    QString Name = QGuiApplication::platformName();
    return Name != QLatin1String("offscreen") && Name != QLatin1String("minimal");
}

// The platform's frame around the client area, once it knows it.
static QMargins FrameOf(QWidget* AWidget) {
    QWindow* Window = AWidget->windowHandle();
    return Window != nullptr ? Window->frameMargins() : QMargins();
}

// The frame of the window in the normal state.  It is learnt from the
// platform, never while the window is maximised (a window manager draws
// another frame then) or before the window manager has framed it.
QMargins TForm::NormalFrame() {
    if (FFrame.isNull() && FWidget && FWidget->testAttribute(Qt::WA_WState_Created) &&
        StateOf(FWidget->windowState()) == wsNormal)
        FFrame = FrameOf(FWidget);
    return FFrame;
}

void TForm::ApplyGeometry() {
    if (!FWidget)
        return;
    ++FApplying;
    FWidget->Requested();
    const QMargins Frame = NormalFrame();
    const QSize Client(std::max(1, FBounds.width() - Frame.left() - Frame.right()),
                       std::max(1, FBounds.height() - Frame.top() - Frame.bottom()));
    if (!FWidget->testAttribute(Qt::WA_WState_Created)) {
        // No platform window yet: the platform puts the frame at this
        // position when it makes one.
        FWidget->move(FBounds.topLeft());
        FWidget->resize(Client);
    } else {
        // The client area itself, from the layer's own idea of the frame: the
        // widget's may still be the maximised window's, and would shift it.
        const QPoint ClientPos = FBounds.topLeft() + QPoint(Frame.left(), Frame.top());
        FWidget->setGeometry(QRect(ClientPos, Client));
        if (Frame.isNull() && PlatformAnswersLater() && FWidget->windowHandle() != nullptr) {
            // The window manager has not framed the window yet: the position
            // asked for is the frame's, wherever the frame turns out to be.
            FWidget->windowHandle()->setFramePosition(FBounds.topLeft());
            --FApplying;
            return;
        }
        // Offscreen pushes a shown window whose client area would start left
        // of or above the frame's width; its frame position is taken as
        // given.  (A window manager's platform answers later, and what it has
        // meanwhile is no push.)
        QWindow* Window = FWidget->windowHandle();
        if (!PlatformAnswersLater() && FWidget->isVisible() && Window != nullptr &&
            Window->geometry().topLeft() != ClientPos)
            Window->setFramePosition(FBounds.topLeft());
    }
    --FApplying;
}

void TFormWidget::Requested() {
    if (PlatformAnswersLater())
        FSettle.start();
}

// The platform moved or resized the shown window: the user, the window
// manager or the host did.
void TForm::PlatformMoved() {
    // While the platform answers the layer's own request, what it reports may
    // be a step or an older answer (and the frame it reports, a frame being
    // made): what it has once settled is taken then.
    if (FApplying > 0 || !FWidget || !FWidget->isVisible() || FWidget->Settling())
        return;
    TakePlatformBounds();
}

// The user or the window manager changed the state of a shown window.
void TForm::PlatformStateChanged() {
    if (FApplying > 0 || !FWidget || !FWidget->isVisible() || FWidget->Settling())
        return;
    TakePlatformState();
}

// The platform has answered the layer's requests: whatever it has now, moved
// meanwhile by the user, the window manager or the host, is the window's.
void TForm::PlatformSettled() {
    if (FApplying > 0 || !FWidget || !FWidget->isVisible())
        return;
    TakePlatformState();
    const QMargins Frame = FrameOf(FWidget);
    if (FWindowState == wsNormal && StateOf(FWidget->windowState()) == wsNormal &&
        FFrame.isNull() && !Frame.isNull()) {
        // The window manager framed the window after it was shown, around a
        // client area sized before the frame was known.  Where it stands as
        // the layer put it, the bounds stand and the client area shrinks to
        // fit them; moved meanwhile, it is taken where it is.
        FFrame = Frame;
        const QRect Client = FWidget->geometry();
        if (Client.topLeft() - QPoint(Frame.left(), Frame.top()) == FBounds.topLeft() &&
            Client.size() == FBounds.size()) {
            ApplyGeometry();
            return;
        }
    }
    TakePlatformBounds();
}

// What the window has is taken as its bounds; a state change under way is
// followed through its own report.
void TForm::TakePlatformBounds() {
    const TWindowState PlatformState = StateOf(FWidget->windowState());
    if (PlatformState != FWindowState || PlatformState == wsMinimized ||
        (PlatformState == wsMaximized && FLayerMaximised))
        return;
    const QMargins Frame = FrameOf(FWidget);
    if (FWindowState == wsNormal && !Frame.isNull())
        FFrame = Frame;
    const QRect Client = FWidget->geometry();
    const QRect Outer(Client.x() - Frame.left(), Client.y() - Frame.top(),
                      Client.width() + Frame.left() + Frame.right(),
                      Client.height() + Frame.top() + Frame.bottom());
    if (Outer == FBounds)
        return;
    FBounds = Outer;
    if (FWindowState == wsNormal)
        FNormalBounds = Outer;
    else
        FMaxPosition = Outer.topLeft();
    PublishState();
}

void TForm::TakePlatformState() {
    TWindowState State = StateOf(FWidget->windowState());
    if (State == FWindowState)
        return;
    FWindowState = State;
    if (State == wsNormal) {
        // The restored rectangle comes back, drawn with the normal frame.
        FBounds = FNormalBounds;
        ApplyGeometry();
    } else if (State == wsMaximized) {
        // Where the platform has it now; its next reports say where the
        // maximised window ends up.
        FLayerMaximised = false;
        const QRect Client = FWidget->geometry();
        const QMargins Frame = FrameOf(FWidget);
        FBounds = QRect(Client.x() - Frame.left(), Client.y() - Frame.top(),
                        Client.width() + Frame.left() + Frame.right(),
                        Client.height() + Frame.top() + Frame.bottom());
        FMaxPosition = FBounds.topLeft();
    }
    PublishState();
}

void TForm::ApplyWindowState() {
    if (!FWidget)
        return;
    Qt::WindowStates States = FWidget->windowState() &
                              ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (FWindowState == wsMinimized)
        States |= Qt::WindowMinimized;
    else if (FWindowState == wsMaximized)
        States |= Qt::WindowMaximized;
    ++FApplying;
    FWidget->Requested();
    if (FWindowState != wsNormal && StateOf(FWidget->windowState()) == wsNormal)
        ApplyGeometry(); // so that the platform restores to the normal bounds
    if (FWidget->windowState() != States)
        FWidget->setWindowState(States);
    if (FWindowState == wsNormal)
        ApplyGeometry();
    --FApplying;
}

QRect WorkAreaOf(const TAnyBounds& ABounds) {
    const std::int64_t Right = ABounds.Left + std::max<std::int64_t>(ABounds.Width, 0);
    const std::int64_t Bottom = ABounds.Top + std::max<std::int64_t>(ABounds.Height, 0);
    // How far apart two spans are on an axis: negative where they overlap.
    auto Gap = [](std::int64_t Start, std::int64_t End, int AreaStart, int AreaLength) {
        return std::max(std::int64_t(AreaStart) - End,
                        Start - (std::int64_t(AreaStart) + AreaLength));
    };
    QRect Best;
    std::int64_t BestOverlap = 0, BestDistance = INT64_MAX;
    for (QScreen* Screen : QGuiApplication::screens()) {
        const QRect Area = Screen->availableGeometry();
        if (Area.isEmpty())
            continue;
        const std::int64_t GapX = Gap(ABounds.Left, Right, Area.x(), Area.width());
        const std::int64_t GapY = Gap(ABounds.Top, Bottom, Area.y(), Area.height());
        const std::int64_t Overlap = GapX < 0 && GapY < 0 ? GapX * GapY : 0;
        const std::int64_t Distance =
            std::max<std::int64_t>(GapX, 0) + std::max<std::int64_t>(GapY, 0);
        if (Overlap > BestOverlap ||
            (BestOverlap == 0 && Overlap == 0 && Distance < BestDistance)) {
            Best = Area;
            BestOverlap = Overlap;
            BestDistance = Distance;
        }
    }
    if (Best.isEmpty()) {
        QScreen* Primary = QGuiApplication::primaryScreen();
        Best = Primary != nullptr ? Primary->availableGeometry() : QRect();
    }
    return Best.isEmpty() ? QRect(0, 0, 1024, 768) : Best;
}

QRect FitIntoArea(const TAnyBounds& ABounds, const QRect& AArea, QSize ALeast) {
    // On each axis: kept where it lies inside, else moved in; cut to the
    // area where it is longer.
    auto Fit = [](std::int64_t Start, std::int64_t Length, int AreaStart, int AreaLength,
                  int Least) {
        const std::int64_t Area = std::max(AreaLength, 0);
        const std::int64_t Fitted = std::min(std::max<std::int64_t>(Length, Least), Area);
        const std::int64_t At =
            std::clamp<std::int64_t>(Start, AreaStart, AreaStart + Area - Fitted);
        return std::pair<int, int>(int(At), int(Fitted));
    };
    const auto [X, Width] =
        Fit(ABounds.Left, ABounds.Width, AArea.x(), AArea.width(), std::max(ALeast.width(), 0));
    const auto [Y, Height] =
        Fit(ABounds.Top, ABounds.Height, AArea.y(), AArea.height(), std::max(ALeast.height(), 0));
    return QRect(X, Y, Width, Height);
}

static TAnyBounds AnyBounds(const QRect& ARect) {
    return {ARect.x(), ARect.y(), ARect.width(), ARect.height()};
}

QRect TForm::MaximisedArea(const QRect& ANormal) const {
    const int X = GetSystemMetrics(SM_CXFRAME), Y = GetSystemMetrics(SM_CYFRAME);
    return WorkAreaOf(AnyBounds(ANormal)).marginsAdded(QMargins(X, Y, X, Y));
}

void TForm::FitOnScreen() {
    FBounds = FNormalBounds =
        FitIntoArea(AnyBounds(FBounds), WorkAreaOf(AnyBounds(FBounds)), LeastSize());
}

QSize TForm::LeastSize() {
    QSize Least(GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK));
    if (FWidget) {
        const QSize Controls = FWidget->minimumSizeHint();
        const QMargins Frame = NormalFrame();
        if (Controls.isValid())
            Least = Least.expandedTo(
                Controls + QSize(Frame.left() + Frame.right(), Frame.top() + Frame.bottom()));
    }
    return Least;
}

void TForm::SetWindowState(TWindowState AState) {
    if (AState == FWindowState)
        return;
    FWindowState = AState;
    FLayerMaximised = AState == wsMaximized;
    if (AState == wsNormal) {
        FBounds = FNormalBounds;
    } else if (AState == wsMaximized) {
        QRect Available = WorkAreaOf(AnyBounds(FNormalBounds));
        QPoint Pos = FMaxPosition == QPoint(-1, -1) ? Available.topLeft() : FMaxPosition;
        FBounds = FitIntoArea({Pos.x(), Pos.y(), Available.width(), Available.height()},
                              MaximisedArea(FNormalBounds));
    }
    ApplyWindowState();
    PublishState();
}

void TForm::SetPlacement(const QRect& ANormal, const QPoint& AMinPosition,
                         const QPoint& AMaxPosition, TWindowState AState) {
    FNormalBounds = ANormal;
    FMinPosition = AMinPosition;
    FMaxPosition = AMaxPosition;
    FWindowState = AState;
    FLayerMaximised = AState == wsMaximized;
    if (AState == wsMaximized) {
        const QRect Available = WorkAreaOf(AnyBounds(ANormal));
        FBounds =
            FitIntoArea({AMaxPosition.x(), AMaxPosition.y(), Available.width(), Available.height()},
                        MaximisedArea(ANormal));
    } else {
        FBounds = ANormal;
    }
    // The platform restores to the normal bounds later; give them now.
    QRect Current = FBounds;
    FBounds = FNormalBounds;
    if (FWidget && StateOf(FWidget->windowState()) == wsNormal)
        ApplyGeometry();
    FBounds = Current;
    ApplyWindowState();
    PublishState();
}

void TForm::SetPosition(TPosition APosition) {
    FPosition = APosition;
}

int TForm::ClientWidth() const {
    return FWidget ? FWidget->width() : 0;
}
int TForm::ClientHeight() const {
    return FWidget ? FWidget->height() : 0;
}

bool TForm::Visible() const {
    return FWidget && FWidget->isVisible();
}

void TForm::AttachTransientParent() {
    if (!FWidget || Application->Handle == 0)
        return;
    QWidget* Host = QWidget::find(WId(Application->Handle));
    if (Host == nullptr || Host->window()->windowHandle() == nullptr)
        return;
    // Without a platform window yet, this runs again as the window is shown:
    // making one early would place the window by its client area.
    if (QWindow* Window = FWidget->windowHandle())
        Window->setTransientParent(Host->window()->windowHandle());
}

// Offscreen knows the frame as soon as the platform window exists, and a
// window shown before has its frame known; a window manager frames a window
// only after it is mapped, and the frame's arrival places it then.
bool TForm::FrameKnownAtShow() {
    return !PlatformAnswersLater() || !FFrame.isNull();
}

void TForm::SetVisible(bool AVisible) {
    if (!FWidget || AVisible == FWidget->isVisible())
        return;
    if (AVisible) {
        AttachTransientParent();
        if (FWindowState == wsNormal) {
            if (FPosition == poScreenCenter)
                FBounds.moveCenter(WorkAreaOf(AnyBounds(FBounds)).center());
            FitOnScreen();
            ApplyGeometry();
        }
    }
    ++FApplying;
    FWidget->Requested();
    FWidget->setVisible(AVisible);
    // Showing hands the platform the widget's geometry, which some platforms
    // shift (see ApplyGeometry): the bounds are given again, now shown, and
    // with the frame now known, the least size may have grown.
    if (AVisible && FWindowState == wsNormal && FrameKnownAtShow()) {
        FitOnScreen();
        ApplyGeometry();
    }
    --FApplying;
    PublishState();
}

void TForm::Show() {
    SetVisible(true);
    if (FWidget) {
        FWidget->raise();
        FWidget->activateWindow();
    }
}

void TForm::Hide() {
    SetVisible(false);
}

void TForm::Close() {
    Hide();
}

void TForm::SetPopupMenu(TPopupMenu* AMenu) {
    if (FPopupMenu != nullptr)
        FPopupMenu->FForms.erase(this);
    FPopupMenu = AMenu;
    if (FPopupMenu != nullptr)
        FPopupMenu->FForms.insert(this);
}

void TForm::ContextMenu(const QPoint& AGlobalPos) {
    if (FPopupMenu != nullptr)
        FPopupMenu->Popup(AGlobalPos.x(), AGlobalPos.y());
}

int TForm::Scale(int DesignPixels) const {
    double Dpi = FWidget ? FWidget->logicalDpiY() : 96.0;
    if (Dpi <= 0)
        Dpi = 96.0;
    return int(std::lround(DesignPixels * Dpi / 96.0));
}

void TForm::PublishState() {
    if (!FWidget)
        return;
    FWidget->setProperty("vclBounds", FBounds);
    FWidget->setProperty("vclWindowState", int(FWindowState));
}

void TForm::Relayout() {
    if (!FWidget)
        return;
    auto* Layout = static_cast<QVBoxLayout*>(FWidget->layout());
    for (TControl* Control : FControls)
        Layout->removeWidget(Control->ControlWidget());
    // Top-aligned controls from the top down, bottom-aligned ones from the
    // bottom up, the client control between them.
    std::vector<TControl*> Bottoms;
    for (TControl* Control : FControls)
        if (Control->FAlign == alTop || Control->FAlign == alLeft || Control->FAlign == alRight)
            Layout->addWidget(Control->ControlWidget());
    for (TControl* Control : FControls)
        if (Control->FAlign == alClient)
            Layout->addWidget(Control->ControlWidget(), 1);
    for (TControl* Control : FControls)
        if (Control->FAlign == alBottom)
            Bottoms.push_back(Control);
    for (auto It = Bottoms.rbegin(); It != Bottoms.rend(); ++It)
        Layout->addWidget((*It)->ControlWidget());
    for (TControl* Control : FControls) {
        QWidget* W = Control->ControlWidget();
        const QRect& D = Control->FDesignBounds;
        W->setMinimumSize(0, 0);
        W->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (Control->FAlign == alTop || Control->FAlign == alBottom)
            W->setFixedHeight(Scale(D.height()));
        else if (Control->FAlign == alNone)
            W->setGeometry(Scale(D.x()), Scale(D.y()), Scale(D.width()), Scale(D.height()));
    }
    std::vector<TControl*> Order(FControls);
    std::stable_sort(Order.begin(), Order.end(),
                     [](TControl* A, TControl* B) { return A->FTabOrder < B->FTabOrder; });
    for (std::size_t I = 1; I < Order.size(); ++I)
        QWidget::setTabOrder(Order[I - 1]->ControlWidget(), Order[I]->ControlWidget());
}

// --- TControl ---------------------------------------------------------------

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner), FParentForm(dynamic_cast<TForm*>(AOwner)) {}

TControl::~TControl() {
    if (FParentForm != nullptr) {
        auto& Controls = FParentForm->FControls;
        Controls.erase(std::remove(Controls.begin(), Controls.end(), this), Controls.end());
    }
}

QObject* TControl::NamedObject() const {
    return ControlWidget();
}

void TControl::AttachToForm() {
    if (FParentForm == nullptr || !FParentForm->FWidget)
        return;
    ControlWidget()->setParent(FParentForm->FWidget);
    FParentForm->FControls.push_back(this);
    FParentForm->Relayout();
}

void TControl::SetAlign(TAlign AAlign) {
    FAlign = AAlign;
    if (FParentForm != nullptr)
        FParentForm->Relayout();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FDesignBounds = QRect(ALeft, ATop, AWidth, AHeight);
    if (FParentForm != nullptr)
        FParentForm->Relayout();
}

void TControl::SetTabOrder(int ATabOrder) {
    FTabOrder = ATabOrder;
    if (FParentForm != nullptr)
        FParentForm->Relayout();
}

void TControl::SetParentColor(bool AParentColor) {
    FParentColor = AParentColor;
    if (QWidget* W = ControlWidget())
        W->setBackgroundRole(AParentColor ? QPalette::Window : QPalette::Base);
}
