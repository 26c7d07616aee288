/*
 * Sums and reports the counts kept inside the subjects themselves, reached through plain pointers
 * the ledger doesn't own. Held objects are described when a report is made.
 */
#include "host/core/ledger.h"

namespace hostcore {

int Ledger::Outstanding() const {
    int Total = 0;
    for (const LedgerSubject* S : FSubjects)
        Total += S->FHeld;
    return Total;
}

std::vector<Holding> Ledger::Holdings() const {
    std::vector<Holding> Result;
    for (const LedgerSubject* S : FSubjects)
        if (S->FHeld != 0)
            Result.push_back({S->LedgerDescription(), S->FHeld});
    return Result;
}

std::string Ledger::Describe() const {
    std::string Result;
    for (const Holding& H : Holdings())
        Result += "held " + std::to_string(H.Count) + ": " + H.Object + "\n";
    for (const std::string& Line : FOverReleases)
        Result += Line + "\n";
    return Result.empty() ? "no references held\n" : Result;
}

void Ledger::ReleasedTwice(const LedgerSubject& Subject) {
    // The description is stored as text now, so later changes to the subject don't alter this
    // line.
    FOverReleases.push_back("released twice: " + Subject.LedgerDescription());
}

} // namespace hostcore
