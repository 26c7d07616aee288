// Faults a test injects into host operations, named "Interface.Operation":
// the operation raises a std::runtime_error with the given message, or answers
// none (nil, false, empty, 0, -1; a void operation does nothing), once or
// until cleared.
#pragma once

#include <map>
#include <string>

namespace hostcore {

class Faults {
public:
    void RaiseOnce(const std::string& Operation, const std::string& Message);
    void RaiseAlways(const std::string& Operation, const std::string& Message);
    void NoneOnce(const std::string& Operation);
    void NoneAlways(const std::string& Operation);
    // The same faults, acting first on the given occurrence of the operation
    // counted from now (1: its next call): once, or on every call from there.
    void RaiseAt(const std::string& Operation, int Occurrence, bool Once,
                 const std::string& Message);
    void NoneAt(const std::string& Operation, int Occurrence, bool Once);
    void Clear();
    void Clear(const std::string& Operation);

    // While suspended no fault acts and no call counts towards an occurrence.
    void SetSuspended(bool On) { FSuspended = On; }
    bool Suspended() const { return FSuspended; }

    // How often a fault has acted on the operation.
    int Triggered(const std::string& Operation) const;

    // Whether any fault is set: without one, operations need no check.
    bool Any() const { return !FFaults.empty(); }

    enum class Action { Proceed, Raise, None };
    // For the host's objects, at the start of each operation; a Raise gives its message.
    Action Check(const std::string& Operation, std::string& Message);

private:
    struct Fault {
        Action Kind;
        std::string Message;
        bool Once;
        int Skip = 0; // calls let through before it acts
    };
    bool FSuspended = false;
    std::map<std::string, Fault> FFaults;
    std::map<std::string, int> FTriggered;
};

} // namespace hostcore
