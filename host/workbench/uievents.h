// Synthetic user input, delivered as the platform would deliver it: through
// QApplication's event dispatch, so event filters, delegates and the add-in's
// handlers see exactly what a person's clicks and keys would give them.
#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;

namespace workbench {

void SendClick(QWidget* Target, QPoint Pos, Qt::MouseButton Button = Qt::LeftButton);
void SendKey(QWidget* Target, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier,
             const QString& Text = {});
// Each character as its own key press, as typing gives it.
void SendText(QWidget* Target, const QString& Text);
// Lets queued work run (a committed label edit, a closed editor's deletion)
// without waiting for time to pass.
void Settle();

} // namespace workbench
