/*
 * Keeps at most one pending fault for each operation name and decides, call by call, whether it
 * acts. Setting a fault replaces the one pending under that name, its skip count included, and
 * Check uses up those meant to act once. The counts of faults that acted outlast both the faults
 * and Clear.
 */
#include "host/core/faults.h"

namespace hostcore {

void Faults::RaiseOnce(const std::string& Operation, const std::string& Message) {
    FFaults[Operation] = {Action::Raise, Message, true};
}

void Faults::RaiseAlways(const std::string& Operation, const std::string& Message) {
    FFaults[Operation] = {Action::Raise, Message, false};
}

void Faults::NoneOnce(const std::string& Operation) {
    FFaults[Operation] = {Action::None, {}, true};
}

void Faults::NoneAlways(const std::string& Operation) {
    FFaults[Operation] = {Action::None, {}, false};
}

void Faults::RaiseAt(const std::string& Operation, int Occurrence, bool Once,
                     const std::string& Message) {
    // Occurrence 3 stores a skip of 2: two calls pass and the third acts. Zero acts on the next
    // call, as 1 does.
    FFaults[Operation] = {Action::Raise, Message, Once, Occurrence - 1};
}

void Faults::NoneAt(const std::string& Operation, int Occurrence, bool Once) {
    FFaults[Operation] = {Action::None, {}, Once, Occurrence - 1};
}

void Faults::Clear() {
    FFaults.clear();
}

void Faults::Clear(const std::string& Operation) {
    FFaults.erase(Operation);
}

int Faults::Triggered(const std::string& Operation) const {
    auto It = FTriggered.find(Operation);
    return It == FTriggered.end() ? 0 : It->second;
}

Faults::Action Faults::Check(const std::string& Operation, std::string& Message) {
    if (FSuspended)
        return Action::Proceed;
    auto It = FFaults.find(Operation);
    if (It == FFaults.end())
        return Action::Proceed;
    if (It->second.Skip > 0) {
        --It->second.Skip;
        return Action::Proceed;
    }
    // Copied out first, since erasing the entry invalidates It.
    Action Kind = It->second.Kind;
    Message = It->second.Message;
    if (It->second.Once)
        FFaults.erase(It);
    ++FTriggered[Operation];
    return Kind;
}

} // namespace hostcore
