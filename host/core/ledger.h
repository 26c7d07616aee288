// The reference ledger: for every host object handed out, how many references
// the add-in still holds. Host objects live as long as the host, so a Release
// past zero is recorded here instead of freeing anything twice.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hostcore {

// What the ledger keeps for an object: the references the add-in holds, kept
// in the object itself so that taking and giving one back touches nothing
// else, and its description, built only when a report needs it, since most
// objects are handed out and released without a report ever being made.
class LedgerSubject {
public:
    virtual std::string LedgerDescription() const = 0;

protected:
    ~LedgerSubject() = default;

private:
    friend class Ledger;
    int FHeld = 0;
};

struct Holding {
    std::string Object; // e.g. TIModuleInterface#3 (/p/Main.src)
    int Count;
};

class Ledger {
public:
    // References the add-in holds, over every object.
    int Outstanding() const;
    // The objects with references held, in the order they were made.
    std::vector<Holding> Holdings() const;
    // Holdings and over-releases, one per line, for failure messages.
    std::string Describe() const;
    // One line per Release past zero: "released twice: OBJECT".
    const std::vector<std::string>& OverReleases() const { return FOverReleases; }
    void ClearOverReleases() { FOverReleases.clear(); }

    // For the host's objects. The subject describes itself when a report
    // needs it, and must live as long as the ledger.
    void Enter(LedgerSubject& Subject) { FSubjects.push_back(&Subject); }
    // The references held after the call. A Release when none was held is
    // recorded, and leaves none.
    static int Acquire(LedgerSubject& Subject) { return ++Subject.FHeld; }
    int Release(LedgerSubject& Subject) {
        if (Subject.FHeld <= 0) {
            ReleasedTwice(Subject);
            return Subject.FHeld;
        }
        return --Subject.FHeld;
    }

private:
    void ReleasedTwice(const LedgerSubject& Subject);

    // In the order they were made.
    std::vector<const LedgerSubject*> FSubjects;
    std::vector<std::string> FOverReleases;
};

} // namespace hostcore
