// A form in the designer, drawn from its components' bounds (Left, Top,
// Width, Height, each control inside its container; the form as its client
// area, ClientWidth and ClientHeight, else Width and Height), non-visual components
// as small boxes along the bottom, the selection marked. A page control shows
// its sheets' tabs and one sheet at a time: the one holding the selection,
// else the one last clicked, else its ActivePage, else the first. A click
// selects the component under the mouse; a click on a tab shows and selects
// that sheet.
#pragma once

#include "host/core/projectmodel.h"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace workbench {

class FormView : public QWidget {
    Q_OBJECT

public:
    explicit FormView(const hostcore::Unit* AUnit, QWidget* AParent = nullptr);

    // Called with the component clicked.
    std::function<void(const hostcore::Component* Clicked)> OnSelect;
    const hostcore::Unit* Unit() const { return FUnit; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* E) override;
    void mousePressEvent(QMouseEvent* E) override;

private:
    struct Placed {
        const hostcore::Component* Comp;
        QRect Rect;
        int Depth;
        bool Tab = false; // the sheet's tab, not the sheet
        bool Shown = false;
    };
    std::vector<Placed> Layout() const;
    const hostcore::Component* ShownSheet(const hostcore::Component& PageControl) const;

    const hostcore::Unit* FUnit;
    // The sheet last clicked, per page control.
    std::map<const hostcore::Component*, const hostcore::Component*> FChosenSheet;
};

} // namespace workbench
