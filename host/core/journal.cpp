/*
 * Records calls in order and hands back labels and counts from that record. A call enters through
 * Begin, which yields a ticket, and its answer is filled in later through Answer, so nested calls
 * stand after the call that caused them. Queries read the same list and set reference counting
 * apart by the flag stored in each call. Labels for objects and handles live in separate maps,
 * which Clear leaves alone.
 */
#include "host/core/journal.h"

#include <cstdio>

namespace hostcore {

namespace {

// Read once as each Journal is constructed, so a change affects only journals made afterwards.
bool DefaultRecording = false;

// Looks only at what follows the last dot, so "TIModuleInterface.Release" and a bare "Release"
// both count.
bool IsRefCounting(const std::string& Name) {
    std::size_t Dot = Name.rfind('.');
    std::string Operation = Dot == std::string::npos ? Name : Name.substr(Dot + 1);
    return Operation == "AddRef" || Operation == "Release";
}

} // namespace

// Escaping the backslash as well as the quote keeps the text unambiguous: a"b becomes "a\"b".
// Characters without a case here are copied unchanged.
std::string Quote(const std::string& S) {
    std::string Result = "\"";
    for (char Ch : S) {
        switch (Ch) {
        case '"':
            Result += "\\\"";
            break;
        case '\\':
            Result += "\\\\";
            break;
        case '\n':
            Result += "\\n";
            break;
        case '\r':
            Result += "\\r";
            break;
        case '\t':
            Result += "\\t";
            break;
        default:
            Result += Ch;
        }
    }
    return Result + "\"";
}

std::string BoolText(bool B) {
    return B ? "true" : "false";
}

std::string Call::Name() const {
    return Interface + "." + Operation;
}

std::string Call::Text() const {
    return Name() + "(" + Arguments + ") -> " + Answer;
}

std::vector<Call> Journal::Calls() const {
    std::vector<Call> Result;
    for (const Call& C : FCalls)
        if (!C.RefCounting)
            Result.push_back(C);
    return Result;
}

std::vector<std::string> Journal::Lines() const {
    std::vector<std::string> Result;
    for (const Call& C : FCalls)
        if (!C.RefCounting)
            Result.push_back(C.Text());
    return Result;
}

void Journal::Clear() {
    // Moves the base past the dropped calls so their tickets can't match new ones. After three
    // calls from base 0 the base is 3; a late answer to ticket 1 is ignored, and the next call
    // gets ticket 3.
    FFirstTicket += FCalls.size();
    FCalls.clear();
}

int Journal::Count(const std::string& Name) const {
    int Result = 0;
    bool WantRefCounting = IsRefCounting(Name);
    // The flag is compared first, so the name string is built only for calls of the wanted sort.
    for (const Call& C : FCalls)
        if (C.RefCounting == WantRefCounting && C.Name() == Name)
            ++Result;
    return Result;
}

int Journal::Count(const std::string& Name, const std::string& Arguments) const {
    int Result = 0;
    bool WantRefCounting = IsRefCounting(Name);
    for (const Call& C : FCalls)
        if (C.RefCounting == WantRefCounting && C.Name() == Name && C.Arguments == Arguments)
            ++Result;
    return Result;
}

std::vector<Call> Journal::Find(const std::string& Name) const {
    std::vector<Call> Result;
    bool WantRefCounting = IsRefCounting(Name);
    for (const Call& C : FCalls)
        if (C.RefCounting == WantRefCounting && C.Name() == Name)
            Result.push_back(C);
    return Result;
}

int Journal::IndexOf(const std::string& Name) const {
    // Positions refer to this filtered copy, not to All(), so a call flagged as reference counting
    // yields -1.
    std::vector<Call> All = Calls();
    for (std::size_t I = 0; I < All.size(); ++I)
        if (All[I].Name() == Name)
            return int(I);
    return -1;
}

int Journal::IndexOf(const std::string& Name, const std::string& Arguments) const {
    std::vector<Call> All = Calls();
    for (std::size_t I = 0; I < All.size(); ++I)
        if (All[I].Name() == Name && All[I].Arguments == Arguments)
            return int(I);
    return -1;
}

int Journal::LastIndexOf(const std::string& Name) const {
    std::vector<Call> All = Calls();
    // The test comes before the decrement, so the unsigned index runs from the last call down to 0
    // and an empty list ends at once.
    for (std::size_t I = All.size(); I-- > 0;)
        if (All[I].Name() == Name)
            return int(I);
    return -1;
}

int Journal::LastIndexOf(const std::string& Name, const std::string& Arguments) const {
    std::vector<Call> All = Calls();
    for (std::size_t I = All.size(); I-- > 0;)
        if (All[I].Name() == Name && All[I].Arguments == Arguments)
            return int(I);
    return -1;
}

std::string Journal::Identity(const void* Object, const std::string& Kind) {
    if (!Object)
        return "nil";
    auto It = FIdentities.find(Object);
    if (It != FIdentities.end())
        return It->second;
    // Each kind has its own counter, starting at 1. Kind matters only at first sight; later calls
    // return the stored label.
    std::string Label = Kind + "@" + std::to_string(++FNextIdentity[Kind]);
    FIdentities.emplace(Object, Label);
    return Label;
}

std::string Journal::IdentityOf(const void* Object) const {
    auto It = FIdentities.find(Object);
    return It == FIdentities.end() ? std::string() : It->second;
}

void Journal::ForgetIdentity(const void* Object) {
    // The counter isn't turned back: if TIExpert@1 is forgotten, the next new TIExpert is
    // TIExpert@2.
    FIdentities.erase(Object);
}

void Journal::SetRecordingByDefault(bool On) {
    DefaultRecording = On;
}

bool Journal::RecordingByDefault() {
    return DefaultRecording;
}

std::string Journal::HandleLabel(TComponentHandle Handle) {
    if (!FRecording)
        return {};
    if (!Handle)
        return "nil";
    auto It = FHandles.find(Handle);
    if (It != FHandles.end())
        return It->second;
    // The map's size serves as the counter, which works because entries are never removed.
    std::string Label = "handle#" + std::to_string(FHandles.size() + 1);
    FHandles.emplace(Handle, Label);
    return Label;
}

std::size_t Journal::Begin(Call C) {
    // Calls also arrive here unrecorded when only faults are set; Answer ignores this ticket
    // because its offset lies beyond the list.
    if (!FRecording)
        return std::size_t(-1);
    FCalls.push_back(std::move(C));
    if (OnCall)
        OnCall(FCalls.back());
    return FFirstTicket + FCalls.size() - 1;
}

void Journal::Answer(std::size_t Ticket, const std::string& AnswerText) {
    if (Ticket >= FFirstTicket && Ticket - FFirstTicket < FCalls.size())
        FCalls[Ticket - FFirstTicket].Answer = AnswerText;
}

} // namespace hostcore
