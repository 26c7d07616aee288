// An add-in of the tests' own, whose start goes as ARBOLYN_TEST_ADDIN says:
// "ok" registers an expert (its ID string from ARBOLYN_TEST_ADDIN_ID as it
// was then, else "Test.AddIn"); "false" does the same and answers false;
// "none" registers nothing and answers true; "throw" raises out of the entry
// point. Each first puts a "TestAddInItem" into the View menu and registers
// an add-in notifier that stays registered, as a careless add-in would.
#include "tests/host/testexpert.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

std::string Setting(const char* Name, const char* Default) {
    const char* Value = std::getenv(Name);
    return Value != nullptr && *Value != '\0' ? Value : Default;
}

class Notifier : public TIAddInNotifier {
public:
    void FileNotification(TFileNotification, const std::string&, bool&) override {}
};

Notifier TheNotifier;

} // namespace

extern "C" __attribute__((visibility("default"))) bool
INITEXPERT0016(TIToolServices* Tools, TExpertRegisterProc RegisterProc, std::int32_t&) {
    const std::string Mode = Setting("ARBOLYN_TEST_ADDIN", "ok");
    {
        TRef<TIMainMenuIntf> Menu(Tools->GetMainMenu());
        TRef<TIMenuItemIntf> View(Menu->FindMenuItem("ViewMenu"));
        TRef<TIMenuItemIntf> Item(
            View->InsertItem(0, "Test", "TestAddInItem", "", 0, 0, 0, 6, [](TIMenuItemIntf*) {}));
    }
    Tools->AddNotifier(&TheNotifier);
    if (Mode == "throw")
        throw std::runtime_error("the test add-in fails to start");
    if (Mode == "none")
        return true;
    RegisterProc(
        new hosttest::PlainExpert("TestAddIn", Setting("ARBOLYN_TEST_ADDIN_ID", "Test.AddIn")));
    return Mode != "false";
}
