// The journal: every call the add-in makes on a host object, in the order the
// calls began, with its arguments and answer.
//
// Format, stable for tests and the workbench's `journal` command: strings in
// double quotes (\" \\ \n \r \t escaped), bools true/false, none as nil, host
// objects as INTERFACE#N (N counts the objects of that interface from 1), the
// add-in's own objects as INTERFACE@N (TIAddInNotifier@1, TIModuleNotifier@2,
// TIExpert@1), component handles as handle#N (numbered in the journal), callbacks as proc, callback
// parameters as param, a void answer as void and an error passing through as
// raise "MESSAGE".
#pragma once

#include "hostapi/hostapi.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hostcore {

struct Call {
    std::string Interface;    // e.g. TIToolServices
    std::string Object;       // e.g. TIModuleInterface#3: which object was called
    std::string Operation;    // e.g. GetModuleInterface
    std::string Arguments;    // e.g. "/p/Main.src"
    std::string Answer;       // e.g. TIModuleInterface#3
    bool RefCounting = false; // AddRef or Release

    // Interface.Operation
    std::string Name() const;
    // Interface.Operation(Arguments) -> Answer
    std::string Text() const;
};

class Journal {
public:
    // Every call, AddRef and Release included.
    const std::vector<Call>& All() const { return FCalls; }
    // The calls without AddRef and Release; the indexes below count these.
    std::vector<Call> Calls() const;
    std::vector<std::string> Lines() const;
    void Clear();

    // Name is "Interface.Operation"; Arguments, when given, must match exactly.
    // AddRef and Release count only when asked for by name.
    int Count(const std::string& Name) const;
    int Count(const std::string& Name, const std::string& Arguments) const;
    std::vector<Call> Find(const std::string& Name) const;
    // Index in Calls() of the first / last match, or -1.
    int IndexOf(const std::string& Name) const;
    int IndexOf(const std::string& Name, const std::string& Arguments) const;
    int LastIndexOf(const std::string& Name) const;
    int LastIndexOf(const std::string& Name, const std::string& Arguments) const;

    // The label an add-in object has in the journal, given on first sight; Kind
    // is its interface name (TIModuleNotifier, TIAddInNotifier, TIExpert).
    std::string Identity(const void* Object, const std::string& Kind);
    // The label already given, or empty.
    std::string IdentityOf(const void* Object) const;
    // Lets a new object at the same address get a label of its own.
    void ForgetIdentity(const void* Object);
    // handle#N, numbered by first sight in this journal; nil for none; empty
    // while not recording, so that unrecorded calls number nothing.
    std::string HandleLabel(TComponentHandle Handle);

    // Off, calls are not recorded and cost next to nothing: the journal holds
    // 1 kB and more a call, and only a test or a script that reads it needs it.
    // A new journal starts as the default says, off unless a test program
    // switched it on.
    void SetRecording(bool On) { FRecording = On; }
    bool Recording() const { return FRecording; }
    static void SetRecordingByDefault(bool On);
    static bool RecordingByDefault();

    // Called as each recorded call begins, before the host acts on it: lets a
    // test look at the add-in's state in the middle of an operation.
    std::function<void(const Call&)> OnCall;

    // For the host's objects: records a call as it begins and answers a ticket
    // for its answer, which stays valid across Clear.
    std::size_t Begin(Call C);
    void Answer(std::size_t Ticket, const std::string& AnswerText);

private:
    std::vector<Call> FCalls;
    std::size_t FFirstTicket = 0; // ticket of FCalls[0]
    bool FRecording = RecordingByDefault();
    std::map<const void*, std::string> FIdentities;
    std::map<std::string, int> FNextIdentity;
    std::map<TComponentHandle, std::string> FHandles;
};

// Pieces of the format above.
std::string Quote(const std::string& S);
std::string BoolText(bool B);

} // namespace hostcore
