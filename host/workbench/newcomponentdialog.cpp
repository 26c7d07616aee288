/*
 * Builds a modal form for choosing a component's type and name and keeps its OK button in step
 * with what has been entered. A change of type goes through TypeChanged, which may propose a fresh
 * name, and then through Check; a typed name goes to Check directly. Both paths share FNameTyped,
 * which ends the proposals once the user has edited the name. The unit is held by reference and
 * must outlive the dialog.
 */
#include "host/workbench/newcomponentdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace workbench {

namespace {

QString Q(const std::string& S) {
    return QString::fromStdString(S);
}

bool NameTaken(hostcore::Component& Form, const std::string& Name) {
    for (const hostcore::Component* Each : Form.PreOrder())
        if (hostcore::SameName(Each->Name, Name))
            return true;
    return false;
}

} // namespace

NewComponentDialog::NewComponentDialog(const hostcore::Unit& AUnit, QWidget* AParent)
    : QDialog(AParent), FUnit(AUnit) {
    setObjectName("NewComponentDialog");
    setWindowTitle("New Component");
    FType = new QComboBox(this);
    FType->setObjectName("Type");
    FType->setEditable(true);
    // Enter in the type field must not add the typed text to the list of designer classes.
    FType->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& Class : hostcore::DesignerClasses())
        FType->addItem(Q(Class));
    FName = new QLineEdit(this);
    FName->setObjectName("Name");
    FProblem = new QLabel(this);
    FProblem->setObjectName("Problem");
    FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* Fields = new QFormLayout;
    Fields->addRow("&Type:", FType);
    Fields->addRow("&Name:", FName);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Fields);
    Layout->addWidget(FProblem);
    Layout->addWidget(FButtons);
    // Wide enough that a window manager shows the whole title beside its buttons.
    setMinimumWidth(std::max(360, fontMetrics().horizontalAdvance(windowTitle()) * 2 + 160));

    connect(FType, &QComboBox::currentTextChanged, this, [this] { TypeChanged(); });
    // textEdited fires for the user's edits but not for setText, so a proposed name does not count
    // as typed.
    connect(FName, &QLineEdit::textEdited, this, [this] {
        FNameTyped = true;
        Check();
    });
    connect(FButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    FType->setCurrentText("TButton");
    // Called directly as well, because the line above emits no signal when TButton is already the
    // current text.
    TypeChanged();
    FType->setFocus();
    FType->lineEdit()->selectAll();
}

std::string NewComponentDialog::Type() const {
    return FType->currentText().trimmed().toStdString();
}

std::string NewComponentDialog::Name() const {
    return FName->text().trimmed().toStdString();
}

std::string NewComponentDialog::ProposedName(hostcore::Component& Form, const std::string& AType) {
    // A lone "T" is kept whole, as nothing would remain without it.
    std::string Base =
        AType.size() > 1 && (AType[0] == 'T' || AType[0] == 't') ? AType.substr(1) : AType;
    if (!hostcore::IsValidIdentifier(Base))
        return {};
    // Ends because a form has finitely many components: with Button1 and Button2 present, TButton
    // gives Button3.
    for (int N = 1;; ++N) {
        std::string Name = Base + std::to_string(N);
        if (!NameTaken(Form, Name))
            return Name;
    }
}

void NewComponentDialog::TypeChanged() {
    if (!FNameTyped && FUnit.Form)
        FName->setText(Q(ProposedName(*FUnit.Form, Type())));
    Check();
}

// The tests run from type to name and stop at the first problem, so the label shows one message at
// a time.
void NewComponentDialog::Check() {
    QString Problem;
    const std::string T = Type(), N = Name();
    if (!hostcore::IsValidIdentifier(T))
        Problem = T.empty() ? "Choose or type a type." : "'" + Q(T) + "' is not a valid type name.";
    else if (N.empty())
        Problem = "Type a name.";
    else if (!hostcore::IsValidIdentifier(N))
        Problem =
            "'" + Q(N) + "' is not a valid identifier (a letter or _, then letters, digits or _).";
    else if (FUnit.Form && NameTaken(*FUnit.Form, N))
        Problem = "The form has a component named " + Q(N) + " already.";
    FProblem->setText(Problem);
    FProblem->setVisible(!Problem.isEmpty());
    FButtons->button(QDialogButtonBox::Ok)->setEnabled(Problem.isEmpty());
}

} // namespace workbench
