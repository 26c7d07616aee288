// Component > New Component...: the type, chosen from the designer's classes
// or typed for another, and the name, proposed from the type (TButton gives
// Button1, the first number no component of the form has) until the user
// types one. OK takes only a type and a name the designer would take, and
// the line under them says what is wrong.
#pragma once

#include "host/core/projectmodel.h"

#include <QDialog>

#include <string>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace workbench {

class NewComponentDialog : public QDialog {
    Q_OBJECT

public:
    NewComponentDialog(const hostcore::Unit& AUnit, QWidget* AParent);

    std::string Type() const;
    std::string Name() const;

    // The name proposed for a component of type AType in Form: the type
    // without its leading T, then the first number from 1 that makes a name
    // no component of the form has.
    static std::string ProposedName(hostcore::Component& Form, const std::string& AType);

private:
    void TypeChanged();
    void Check();

    const hostcore::Unit& FUnit;
    QComboBox* FType;
    QLineEdit* FName;
    QLabel* FProblem;
    QDialogButtonBox* FButtons;
    bool FNameTyped = false; // the user's own name is kept when the type changes
};

} // namespace workbench
