/*
 * Lays a unit's component tree out as a flat list of rectangles and uses that same list for
 * painting and for finding what a click hit. Layout computes it anew for a paint and for a mouse
 * press, so a change in the tree needs no more than an update(). Entries later in the list lie
 * over earlier ones, and both users rely on that order. A click remembers the sheet of a tab, then
 * reports the component through OnSelect; the view does not change the selection itself.
 */
#include "host/workbench/formview.h"

#include "host/formats/formfile.h"

#include <QMouseEvent>
#include <QPainter>

namespace workbench {

namespace {

constexpr int Margin = 8;
constexpr int IconSize = 28;
constexpr int TabHeight = 20;

bool IsPageControl(const hostcore::Component& C) {
    return hostcore::SameName(C.Type, "TPageControl");
}

// A value that is there but does not read as an integer counts as missing and gives Default too.
int Bound(const hostcore::Component& C, const char* Name, int Default) {
    const hostcore::Property* P = C.FindProperty(Name);
    if (P == nullptr)
        return Default;
    return wbformats::IntegerValue(P->Value).value_or(Default);
}

// The form's client area, where its controls lie: ClientWidth and
// ClientHeight where the file gives them (many forms give only those), else
// Width and Height.
QSize ClientSize(const hostcore::Component& Form) {
    // The two directions fall back separately: a form that gives ClientWidth 500 and Height 200 is
    // drawn 500 by 200.
    return {Bound(Form, "ClientWidth", Bound(Form, "Width", 400)),
            Bound(Form, "ClientHeight", Bound(Form, "Height", 300))};
}

// The Caption where it reads as a string, else the component's name, else its type for a component
// without a name.
QString Caption(const hostcore::Component& C) {
    const hostcore::Property* P = C.FindProperty("Caption");
    if (P != nullptr)
        if (auto S = wbformats::StringValue(P->Value))
            return QString::fromStdString(*S);
    return QString::fromStdString(C.Name.empty() ? C.Type : C.Name);
}

} // namespace

FormView::FormView(const hostcore::Unit* AUnit, QWidget* AParent) : QWidget(AParent), FUnit(AUnit) {
    // paintEvent draws just the placed rectangles, so Qt has to fill what lies around them.
    setAutoFillBackground(true);
    // Focus (from an add-in) and a click give it the keyboard.
    setFocusPolicy(Qt::StrongFocus);
}

QSize FormView::sizeHint() const {
    if (FUnit == nullptr || !FUnit->Form)
        return {400, 300};
    const QSize Client = ClientSize(*FUnit->Form);
    // Room for the row of boxes under the form: with a client height of 300 the boxes span 311 to
    // 338 and the hint is 344.
    return {Client.width() + 2 * Margin, Client.height() + 2 * Margin + IconSize};
}

// Null when the page control has no control among its children. Reads FUnit unchecked: Layout has
// tested it before calling.
const hostcore::Component* FormView::ShownSheet(const hostcore::Component& PageControl) const {
    const hostcore::Component* First = nullptr;
    const hostcore::Component* Active = nullptr;
    const hostcore::Property* ActivePage = PageControl.FindProperty("ActivePage");
    auto Chosen = FChosenSheet.find(&PageControl);
    for (const auto& Child : PageControl.Children) {
        if (!Child->Control)
            continue;
        // The selection wins over a clicked tab and over ActivePage, so that what is selected can
        // be seen.
        if (FUnit->Selection != nullptr && Child->Contains(FUnit->Selection))
            return Child.get();
        if (First == nullptr)
            First = Child.get();
        if (ActivePage != nullptr && hostcore::SameName(Child->Name, ActivePage->Value))
            Active = Child.get();
    }
    // Compares addresses with the present children and does not follow the remembered pointer,
    // which may be to a sheet deleted since the click.
    if (Chosen != FChosenSheet.end())
        for (const auto& Child : PageControl.Children)
            if (Child.get() == Chosen->second)
                return Child.get();
    return Active != nullptr ? Active : First;
}

std::vector<FormView::Placed> FormView::Layout() const {
    std::vector<Placed> Result;
    if (FUnit == nullptr || !FUnit->Form)
        return Result;
    const hostcore::Component& Form = *FUnit->Form;
    QRect FormRect(QPoint(Margin, Margin), ClientSize(Form));
    Result.push_back({&Form, FormRect, 0});
    // Counts over the whole form, so that non-visual components from different depths share one
    // row without overlapping.
    int NextIcon = 0;
    // Iterative, so that a deeply nested form draws without deep recursion.
    struct Pending {
        const hostcore::Component* Comp;
        QPoint Origin;
        int Depth;
        QRect Sheet = {}; // a page control's shown sheet fills its page area
    };
    std::vector<Pending> Stack;
    // Pushed last to first, so that they come off the stack in file order and later siblings are
    // drawn on top.
    for (auto It = Form.Children.rbegin(); It != Form.Children.rend(); ++It)
        Stack.push_back({It->get(), FormRect.topLeft(), 1});
    while (!Stack.empty()) {
        Pending P = Stack.back();
        Stack.pop_back();
        const hostcore::Component& C = *P.Comp;
        QRect R;
        if (P.Sheet.isValid()) {
            R = P.Sheet;
        } else if (C.Control) {
            // Bounds are relative to the container: Left 10 in a form placed at 8 gives 18. At
            // least 4 pixels each way, so that a zero or negative size can still be seen and
            // clicked.
            R = QRect(P.Origin.x() + Bound(C, "Left", 0), P.Origin.y() + Bound(C, "Top", 0),
                      qMax(4, Bound(C, "Width", 75)), qMax(4, Bound(C, "Height", 25)));
        } else {
            // Non-visual components and menus: a row of boxes under the form.
            R = QRect(Margin + NextIcon++ * (IconSize + 4), FormRect.bottom() + 4, IconSize,
                      IconSize);
        }
        Result.push_back({&C, R, P.Depth});
        if (C.Control && IsPageControl(C)) {
            // The tabs along the top, then the one sheet shown under them.
            const hostcore::Component* Shown = ShownSheet(C);
            QFontMetrics Metrics = fontMetrics();
            int X = R.left() + 2;
            for (const auto& Child : C.Children) {
                if (!Child->Control)
                    continue;
                int W = Metrics.horizontalAdvance(Caption(*Child)) + 12;
                // The tabs of hidden sheets are listed too, but their contents are not visited.
                Result.push_back({Child.get(), QRect(X, R.top() + 2, W, TabHeight), P.Depth + 1,
                                  true, Child.get() == Shown});
                X += W;
            }
            // A page control 200 by 100 leaves its sheet 196 by 76. One too small to leave a valid
            // area has the sheet placed by its own bounds.
            if (Shown != nullptr)
                Stack.push_back(
                    {Shown, R.topLeft(), P.Depth + 1, R.adjusted(2, TabHeight + 2, -2, -2)});
        } else if (C.Control) {
            for (auto It = C.Children.rbegin(); It != C.Children.rend(); ++It)
                if ((*It)->Control)
                    Stack.push_back({It->get(), R.topLeft(), P.Depth + 1});
        }
        // Menus below the top level get no box; those directly on the form do.
        for (auto It = C.Children.rbegin(); It != C.Children.rend(); ++It)
            if (!(*It)->Control && !hostcore::IsMenuClass((*It)->Type))
                Stack.push_back({It->get(), P.Origin, P.Depth + 1});
    }
    return Result;
}

void FormView::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    for (const Placed& P : Layout()) {
        const hostcore::Component& C = *P.Comp;
        if (P.Tab) {
            Painter.setPen(QColor(120, 120, 120));
            Painter.setBrush(P.Shown ? QColor(255, 255, 255) : QColor(215, 212, 195));
            // Tabs behind start 2 pixels lower. The outline is drawn one pixel beyond the
            // rectangle given, hence the -1.
            Painter.drawRect(P.Rect.adjusted(0, P.Shown ? 0 : 2, -1, -1));
            Painter.setPen(Qt::black);
            Painter.drawText(P.Rect, Qt::AlignCenter, Caption(C));
            continue;
        }
        QColor Fill = P.Depth == 0  ? QColor(236, 233, 216)
                      : C.Container ? QColor(225, 222, 205)
                                    : QColor(245, 245, 245);
        Painter.setPen(QColor(120, 120, 120));
        Painter.setBrush(C.Control ? Fill : QColor(255, 255, 225));
        Painter.drawRect(P.Rect.adjusted(0, 0, -1, -1));
        Painter.setPen(Qt::black);
        Painter.drawText(P.Rect.adjusted(3, 2, -3, -2), Qt::AlignLeft | Qt::AlignTop,
                         C.Control ? Caption(C) : QString::fromStdString(C.Type).left(4));
        // Reached for bodies, not tabs. FUnit is set here, since Layout is empty without it.
        if (FUnit->Selection == &C) {
            Painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
            Painter.setBrush(Qt::NoBrush);
            Painter.drawRect(P.Rect.adjusted(-2, -2, 1, 1));
            Painter.setBrush(Qt::black);
            for (QPoint Corner :
                 {P.Rect.topLeft(), P.Rect.topRight(), P.Rect.bottomLeft(), P.Rect.bottomRight()})
                Painter.drawRect(QRect(Corner - QPoint(2, 2), QSize(5, 5)));
        }
    }
}

void FormView::mousePressEvent(QMouseEvent* E) {
    const Placed* Hit = nullptr;
    // Kept in a local, because Hit points into it until the end.
    std::vector<Placed> Places = Layout();
    // The last drawn is on top.
    for (const Placed& P : Places)
        if (P.Rect.contains(E->position().toPoint()))
            Hit = &P;
    if (Hit == nullptr)
        return;
    if (Hit->Tab && Hit->Comp->Parent() != nullptr) {
        // Recorded before OnSelect, so the choice holds even if the receiver does not select the
        // sheet.
        FChosenSheet[Hit->Comp->Parent()] = Hit->Comp;
        update();
    }
    if (OnSelect)
        OnSelect(Hit->Comp);
}

} // namespace workbench
