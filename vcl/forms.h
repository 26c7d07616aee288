// Components, the application object and forms: the VCL's window classes over
// Qt widgets.  A form is a top-level Qt::Tool window; its controls are laid out
// by alignment (alClient fills what the bottom-aligned controls leave).
#pragma once

#include "hostapi/hostapi.h"
#include "vcl/classes.h"

#include <QMargins>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <vector>

class QWidget;
class TForm;
class TPopupMenu;

// Outer bounds as a file or a caller may give them: any integers, the far
// edges computed without overflow.
struct TAnyBounds {
    std::int64_t Left, Top, Width, Height;
};
// The available area of the screen that the bounds lie most on; off every
// screen, of the screen nearest to them.
QRect WorkAreaOf(const TAnyBounds& ABounds);
// The bounds as given where they lie inside Area; else moved in, and cut to
// Area only where they are larger.  An extent below Least grows to it.
QRect FitIntoArea(const TAnyBounds& ABounds, const QRect& AArea, QSize ALeast = QSize());

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    // Destroys the owned components, the last inserted first.
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    // The Name is also the Qt objectName of the component's widget, action or
    // window, so that a host can find it through Qt.
    void SetName(const std::string& AName);

    int ComponentCount() const { return int(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(std::size_t(Index)); }

    // Destroys every owned component now, the last inserted first, running
    // their destruction events while they are still whole.
    void DestroyComponents();

    // Runs before the destructor chain when the layer destroys a component,
    // so that a form's OnDestroy sees its derived members intact.
    virtual void BeforeDestruction() {}

    // Destroys the component the way its owner would.
    static void Free(TComponent* AComponent);

protected:
    // The Qt object that carries the Name; none for a component without one.
    virtual QObject* NamedObject() const { return nullptr; }

private:
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    TComponent* FOwner;
    std::string FName;
    std::vector<TComponent*> FComponents;
};

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TApplication : public TComponent {
public:
    TApplication() : TComponent(nullptr) {}
    ~TApplication() override;

    // The host's main window: the transient parent of every form.
    TWindowHandle Handle = 0;

    // Replaces the standard error display when set.
    std::function<void(const std::string& Message)> OnException;

    // Creates a form owned by the application, unless Reference already holds
    // one.  Reference is set before the form is constructed (the form's own
    // construction may rely on it) and reset when construction fails.  An
    // error escaping OnCreate is shown, and the form stays.
    template <class T> void CreateForm(T*& Reference) {
        if (Reference != nullptr)
            return;
        void* Storage = ::operator new(sizeof(T));
        Reference = static_cast<T*>(Storage);
        T* Instance;
        try {
            Instance = ::new (Storage) T(this);
        } catch (...) {
            Reference = nullptr;
            ::operator delete(Storage);
            throw;
        }
        FormCreated(Instance);
    }

    // The standard error display: a critical message box with the error's text.
    void HandleException(const std::exception& E);
    // Shows a message the same way (for errors that are not std::exception).
    void ShowException(const std::string& Message);

    // Destroys every form the application owns; their OnDestroy runs.
    void DestroyForms();

private:
    void FormCreated(TForm* AForm);
};

// The layer's one application object.
extern TApplication* Application;

// Runs an event handler; an error escaping it goes to the standard error
// display, never through Qt's event loop.
// Answers whether the handler returned normally.
bool SafeCall(const std::function<void()>& AHandler);

class TFormWidget;

class TForm : public TComponent {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;
    void BeforeDestruction() override;

    std::string Caption() const;
    void SetCaption(const std::string& ACaption);
    // The font of the form and its controls: a face name and the character
    // height in design pixels, negative as forms store it.
    void SetFont(const std::string& AName, int AHeight);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle AStyle);

    // Outer bounds in screen pixels, frame included.  Bounds that were set
    // read back the same until the window is really moved or resized.
    // Coordinates are held within Qt's widget range (QWIDGETSIZE_MAX either
    // way), sizes within 0 and it; a maximised window within its screen's
    // available area, its frame past the edges by the sizing frame at most.
    int Left() const { return FBounds.x(); }
    int Top() const { return FBounds.y(); }
    int Width() const { return FBounds.width(); }
    int Height() const { return FBounds.height(); }
    void SetLeft(int ALeft);
    void SetTop(int ATop);
    void SetWidth(int AWidth);
    void SetHeight(int AHeight);
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    int ClientWidth() const;
    int ClientHeight() const;

    bool Visible() const;
    // Showing a window in the normal state puts it on its screen's available
    // area (moved in, cut only where it is larger, and never below its least
    // size), so that the user can reach it whatever bounds it was given.
    void SetVisible(bool AVisible);
    // Visible and brought to the front.
    void Show();
    void Hide();
    // Hides the window (as its close button does); the form stays.
    void Close();

    TWindowState WindowState() const { return FWindowState; }
    void SetWindowState(TWindowState AState);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition APosition);

    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    // Opens on a context-menu event anywhere in the form, at the mouse.
    void SetPopupMenu(TPopupMenu* AMenu);

    std::function<void(TObject* Sender)> OnCreate;
    std::function<void(TObject* Sender)> OnDestroy;

    // The top-level window.
    QWidget* Widget() const;
    // Design pixels (96 per inch) in screen pixels.
    int Scale(int DesignPixels) const;

    // Window placement, kept in the layer (see windows.h).
    QRect NormalBounds() const { return FNormalBounds; }
    QPoint MaxPosition() const { return FMaxPosition; }
    QPoint MinPosition() const { return FMinPosition; }
    void SetPlacement(const QRect& ANormal, const QPoint& AMinPosition, const QPoint& AMaxPosition,
                      TWindowState AState);
    // The least outer size the window can have: what its controls need,
    // frame included, and never below the platform's least tracking size.
    QSize LeastSize();
    // Where a maximised window of the size given may stand: its screen's
    // available area, grown by the sizing frame on every side.
    QRect MaximisedArea(const QRect& ANormal) const;

protected:
    QObject* NamedObject() const override;

private:
    friend class TFormWidget;
    friend class TControl;
    void ApplyGeometry();
    QMargins NormalFrame();
    bool FrameKnownAtShow();
    void ApplyWindowState();
    // The normal bounds on the screen's available area, at least the least size.
    void FitOnScreen();
    void PlatformMoved();
    void PlatformStateChanged();
    void PlatformSettled();
    void TakePlatformBounds();
    void TakePlatformState();
    void PublishState();
    void ContextMenu(const QPoint& AGlobalPos);
    void Relayout();
    void AttachTransientParent();

    QPointer<TFormWidget> FWidget;
    TBorderStyle FBorderStyle = bsSizeable;
    TPosition FPosition = poDefaultPosOnly;
    TWindowState FWindowState = wsNormal;
    QRect FBounds;
    QRect FNormalBounds;
    // The platform's frame in the normal state; null until it is known.
    QMargins FFrame;
    // Maximised by the layer, at bounds of its own (a desktop's): the
    // platform's maximised place does not replace them.
    bool FLayerMaximised = false;
    QPoint FMinPosition{-1, -1};
    QPoint FMaxPosition{-1, -1};
    TPopupMenu* FPopupMenu = nullptr;
    std::vector<class TControl*> FControls;
    int FApplying = 0;
    bool FDestroyRan = false;
    friend class TPopupMenu;
};

// A control placed in a form: owned by it, its widget laid out in it.
class TControl : public TComponent {
public:
    // The owner, when a form, is also the control's parent window.
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign AAlign);
    // Design bounds (96 pixels per inch); an alBottom control keeps the
    // height, an alClient control fills the rest.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    void SetTabOrder(int ATabOrder);
    void SetParentColor(bool AParentColor);
    TForm* ParentForm() const { return FParentForm; }

protected:
    virtual QWidget* ControlWidget() const = 0;
    QObject* NamedObject() const override;
    // Puts the widget into the owner form; called by the subclass once its
    // widget exists.
    void AttachToForm();

private:
    friend class TForm;
    TForm* FParentForm = nullptr;
    TAlign FAlign = alNone;
    QRect FDesignBounds;
    int FTabOrder = 0;
    bool FParentColor = false;
};
