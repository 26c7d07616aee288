// Answers the add-in's message boxes in the script mode, as a person would:
// it sees each box's Show event, prints what the box says, and then, once the
// box runs its own event loop, clicks the queued answer's button or presses
// Escape. Confirmations print "dialog: MESSAGE -> ANSWER"; the window layer's
// error display (critical icon, caption "Error") prints "error display: TEXT"
// and is dismissed.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <string>

namespace workbench {

class DialogAnswerer : public QObject {
public:
    using Printer = std::function<void(const std::string& Line)>;
    explicit DialogAnswerer(Printer APrint, QObject* AParent = nullptr);

    // "yes", "no" or "escape"; used in order, one per confirmation.
    void Queue(const std::string& Answer);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    Printer FPrint;
    std::deque<std::string> FAnswers;
};

} // namespace workbench
