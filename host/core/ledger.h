// The reference ledger: for every host object handed out, how many references
// the add-in still holds. Host objects live as long as the host, so a Release
// past zero is recorded here instead of freeing anything twice.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hostcore {

// What the ledger asks an object for when it reports: built only then, since
// most objects are handed out and released without a report ever being made.
class LedgerSubject {
public:
    virtual std::string LedgerDescription() const = 0;

protected:
    ~LedgerSubject() = default;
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
    std::size_t Enter(const LedgerSubject& Subject);
    // The references held after the call. A Release when none was held is
    // recorded, and leaves none.
    int Acquire(std::size_t Slot) { return ++FSlots[Slot].Count; }
    int Release(std::size_t Slot) {
        int& Held = FSlots[Slot].Count;
        if (Held <= 0) {
            ReleasedTwice(Slot);
            return Held;
        }
        return --Held;
    }

private:
    void ReleasedTwice(std::size_t Slot);

    // Small, as there is one for every component the add-in is handed.
    struct Slot {
        const LedgerSubject* Subject;
        int Count;
        std::string Text() const { return Subject->LedgerDescription(); }
    };
    std::vector<Slot> FSlots;
    std::vector<std::string> FOverReleases;
};

} // namespace hostcore
