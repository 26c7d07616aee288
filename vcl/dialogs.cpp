/*
 * Asks the user a question in a modal Qt message box and turns the button pressed into an mr
 * result. One table drives it: each requested button found there is added to the box and mapped to
 * its result, which is looked up once the box closes. An installed answerer takes precedence and
 * no box is shown. Keyboard focus is noted before the box opens and put back after it is gone.
 */
#include "vcl/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <map>

static TDialogAnswerer DialogAnswerer;

// An empty function brings the real dialog back.
void SetDialogAnswerer(TDialogAnswerer A) {
    DialogAnswerer = std::move(A);
}

static std::string CaptionOf(TMsgDlgType DlgType) {
    switch (DlgType) {
    case mtWarning:
        return "Warning";
    case mtError:
        return "Error";
    case mtInformation:
        return "Information";
    case mtConfirmation:
        return "Confirm";
    case mtCustom:
        break;
    }
    // Reached for mtCustom: the caption is then the application's own name.
    return QApplication::applicationName().toStdString();
}

static QMessageBox::Icon IconOf(TMsgDlgType DlgType) {
    switch (DlgType) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// A button without a row in the table is passed over when the box is filled, even if the caller
// asks for it.
struct TButtonKind {
    TMsgDlgBtn Button;
    const char* Caption;
    QMessageBox::ButtonRole Role;
    int Result;
};

// In the order the buttons stand in the dialog.
static const TButtonKind ButtonKinds[] = {
    {mbYes, "&Yes", QMessageBox::YesRole, mrYes},
    {mbNo, "&No", QMessageBox::NoRole, mrNo},
    {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "Cancel", QMessageBox::RejectRole, mrCancel},
    {mbAbort, "&Abort", QMessageBox::RejectRole, mrAbort},
    {mbRetry, "&Retry", QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, "&Ignore", QMessageBox::AcceptRole, mrIgnore},
    {mbAll, "&All", QMessageBox::AcceptRole, mrAll},
    {mbHelp, "&Help", QMessageBox::HelpRole, mrNone},
};

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) {
    std::string Caption = CaptionOf(DlgType);
    // Tested before the application check, so an answerer also works where no QApplication exists.
    // It never sees Buttons, and its answer is returned as it is.
    if (DialogAnswerer)
        return DialogAnswerer(Caption, Msg);
    if (QApplication::instance() == nullptr)
        return mrNone;
    if (Buttons.empty())
        Buttons = {mbOK};

    // Where the keys went before the question, they go after it: left alone,
    // the window manager (or Qt) hands the focus to another window, such as
    // the host's main window, and the user's next keys are lost there.
    const QPointer<QWidget> ActiveWindow = QApplication::activeWindow();
    const QPointer<QWidget> FocusWidget = QApplication::focusWidget();
    // Declared before Box, so it is destroyed after it, on every way out. The QPointers turn null
    // if their widgets die while the box is open.
    struct TFocusBack {
        const QPointer<QWidget>& Window;
        const QPointer<QWidget>& Focus;
        ~TFocusBack() {
            if (!Window || !Window->isVisible())
                return;
            Window->activateWindow();
            if (Focus && Focus->window() == Window && Focus->isVisible())
                Focus->setFocus(Qt::ActiveWindowFocusReason);
        }
    } FocusBack{ActiveWindow, FocusWidget};

    QMessageBox Box(IconOf(DlgType), QString::fromStdString(Caption), QString::fromStdString(Msg),
                    QMessageBox::NoButton, ActiveWindow.data());
    // Otherwise Qt would guess the format, and a message with tags in it could show as rich text.
    Box.setTextFormat(Qt::PlainText);
    std::map<QAbstractButton*, int> Results;
    std::map<TMsgDlgBtn, QPushButton*> Made;
    for (const TButtonKind& Kind : ButtonKinds) {
        if (Buttons.count(Kind.Button) == 0)
            continue;
        QPushButton* B = Box.addButton(QString::fromUtf8(Kind.Caption), Kind.Role);
        Results[B] = Kind.Result;
        Made[Kind.Button] = B;
    }
    auto Find = [&](std::initializer_list<TMsgDlgBtn> Choices) -> QPushButton* {
        for (TMsgDlgBtn C : Choices)
            if (Made.count(C) != 0)
                return Made[C];
        return nullptr;
    };
    // The default is the affirmative button; Escape takes the safe one.
    if (QPushButton* Default = Find({mbOK, mbYes, mbRetry, mbAll, mbAbort, mbIgnore, mbNo}))
        Box.setDefaultButton(Default);
    // With Yes, No and Cancel, Enter gives mrYes and Escape mrCancel; with Yes and No, Escape
    // gives mrNo.
    QPushButton* Escape = Find({mbCancel, mbNo, mbOK, mbAbort, mbIgnore});
    if (Escape != nullptr)
        Box.setEscapeButton(Escape);
    Box.exec();
    auto It = Results.find(Box.clickedButton());
    if (It != Results.end())
        return It->second;
    // No mapped button was clicked: answer as Escape would, or mrCancel when no escape button was
    // found, as with mbYes alone.
    return Escape != nullptr ? Results[Escape] : mrCancel;
}
