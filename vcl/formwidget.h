// The top-level window of a form: reports the platform's moves, resizes,
// state changes, close requests and context-menu requests to the form.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

class TForm;

class TFormWidget : public QWidget {
public:
    explicit TFormWidget(TForm* AForm);

    TForm* FForm;
    // Where the layer last put the window (frame position, client size).
    QPoint FExpectedPos;
    QSize FExpectedSize;
    // A window manager answers the layer's requests later, in steps; what it
    // reports shortly after a request is that answer, not the user's doing.
    QElapsedTimer FSinceRequest;
    void Requested() { FSinceRequest.start(); }
    bool Settling() const { return FSinceRequest.isValid() && FSinceRequest.elapsed() < 500; }

protected:
    void closeEvent(QCloseEvent* E) override;
    void contextMenuEvent(QContextMenuEvent* E) override;
    void moveEvent(QMoveEvent* E) override;
    void resizeEvent(QResizeEvent* E) override;
    void showEvent(QShowEvent* E) override;
    void changeEvent(QEvent* E) override;
};
