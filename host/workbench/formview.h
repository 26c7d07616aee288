// A form in the designer, drawn from its components' bounds (Left, Top,
// Width, Height, each control inside its container), non-visual components
// as small boxes along the bottom, the selection marked. A click selects the
// component under the mouse.
#pragma once

#include "host/core/projectmodel.h"

#include <QWidget>

#include <functional>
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
    };
    std::vector<Placed> Layout() const;

    const hostcore::Unit* FUnit;
};

} // namespace workbench
