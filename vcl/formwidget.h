// The top-level window of a form: reports the platform's moves, resizes,
// state changes, close requests and context-menu requests to the form.
#pragma once

#include <QTimer>
#include <QWidget>

class TForm;

class TFormWidget : public QWidget {
public:
    explicit TFormWidget(TForm* AForm);

    TForm* FForm;
    // A window manager answers the layer's requests later, in steps; until
    // it has settled, its reports are not the user's doing.
    QTimer FSettle;
    void Requested();
    bool Settling() const { return FSettle.isActive(); }

protected:
    void closeEvent(QCloseEvent* E) override;
    void contextMenuEvent(QContextMenuEvent* E) override;
    void moveEvent(QMoveEvent* E) override;
    void resizeEvent(QResizeEvent* E) override;
    void showEvent(QShowEvent* E) override;
    void changeEvent(QEvent* E) override;
};
