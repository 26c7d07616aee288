#include "host/core/ledger.h"

namespace hostcore {

int Ledger::Outstanding() const {
    int Total = 0;
    for (const Slot& S : FSlots)
        Total += S.Count;
    return Total;
}

std::vector<Holding> Ledger::Holdings() const {
    std::vector<Holding> Result;
    for (const Slot& S : FSlots)
        if (S.Count != 0)
            Result.push_back({S.Text(), S.Count});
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

std::size_t Ledger::Enter(const LedgerSubject& Subject) {
    FSlots.push_back({&Subject, 0});
    return FSlots.size() - 1;
}

void Ledger::ReleasedTwice(std::size_t Slot) {
    FOverReleases.push_back("released twice: " + FSlots[Slot].Text());
}

} // namespace hostcore
