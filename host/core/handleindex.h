// The host's lookups of components, each in one flat table: adding or
// removing a component allocates nothing a component, and closing the project
// frees one block rather than a node a component.
#pragma once

#include "hostapi/hostapi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostcore {

struct Component;
struct Unit;

struct IndexEntry {
    Component* Comp;
    Unit* Owner;
};

// Empties the slot at Gap of a linear-probing table (a power of two long):
// every later entry of the run whose home is not between the gap and itself
// moves back into the gap, so no tombstones build up.
template <class Slot, class IsFree, class HomeOf>
void CloseGap(std::vector<Slot>& Slots, std::size_t Gap, IsFree Free, HomeOf Home) {
    const std::size_t Mask = Slots.size() - 1;
    for (std::size_t At = (Gap + 1) & Mask; !Free(Slots[At]); At = (At + 1) & Mask) {
        std::size_t From = Home(Slots[At]);
        bool Stays = Gap <= At ? (Gap < From && From <= At) : (Gap < From || From <= At);
        if (!Stays) {
            Slots[Gap] = Slots[At];
            Gap = At;
        }
    }
    Slots[Gap] = {};
}

// Values by component handle. Open addressing with linear probing; erasing
// shifts the run back, so no tombstones build up. A null handle is never a
// component's.
template <class V> class HandleTable {
public:
    // The entry for the handle, or null; valid until the table next changes.
    const V* Find(TComponentHandle Handle) const {
        if (FSlots.empty() || Handle == nullptr)
            return nullptr;
        for (std::size_t At = Home(Handle);; At = (At + 1) & Mask()) {
            const Slot& S = FSlots[At];
            if (S.Key == Handle)
                return &S.Value;
            if (S.Key == nullptr)
                return nullptr;
        }
    }

    // Adds the handle or replaces its entry.
    void Set(TComponentHandle Handle, V Entry) {
        if ((FCount + 1) * 2 > FSlots.size())
            Grow();
        std::size_t At = Home(Handle);
        while (FSlots[At].Key != nullptr && FSlots[At].Key != Handle)
            At = (At + 1) & Mask();
        if (FSlots[At].Key == nullptr)
            ++FCount;
        else
            ++FChanges;
        FSlots[At] = {Handle, Entry};
    }

    // False when the handle was not in.
    bool Erase(TComponentHandle Handle) {
        V Gone;
        return Take(Handle, Gone);
    }

    // Erases the handle, its entry into Out, in one search; false when the
    // handle was not in.
    bool Take(TComponentHandle Handle, V& Out) {
        if (FSlots.empty() || Handle == nullptr)
            return false;
        std::size_t Gap = Home(Handle);
        while (FSlots[Gap].Key != Handle) {
            if (FSlots[Gap].Key == nullptr)
                return false;
            Gap = (Gap + 1) & Mask();
        }
        Out = FSlots[Gap].Value;
        CloseGap(
            FSlots, Gap, [](const Slot& S) { return S.Key == nullptr; },
            [this](const Slot& S) { return Home(S.Key); });
        --FCount;
        ++FChanges;
        return true;
    }

    void Clear() {
        std::vector<Slot>().swap(FSlots);
        FCount = 0;
        ++FChanges;
    }
    std::size_t Size() const { return FCount; }

    // Counts the erasures and replacements: while it stands still, what Find
    // answered for a handle it still answers, so a caller may keep the value.
    // (Adding a new handle changes no earlier answer, since handles are never
    // reused.)
    std::uint64_t Changes() const { return FChanges; }

private:
    struct Slot {
        TComponentHandle Key = nullptr;
        V Value{};
    };
    std::vector<Slot> FSlots; // a power of two long, or empty
    std::size_t FCount = 0;
    std::uint64_t FChanges = 0;

    std::size_t Mask() const { return FSlots.size() - 1; }
    // Handles are numbered in order, and a form's components come in runs of
    // them: the product's high bits spread the runs, eight handles at a time
    // sharing their cache lines, so walking a form touches few lines.
    std::size_t Home(TComponentHandle Handle) const {
        auto Bits = std::uint64_t(reinterpret_cast<std::uintptr_t>(Handle));
        std::uint64_t Mixed = (Bits >> 3) * 0x9E3779B97F4A7C15ull;
        return (std::size_t(Mixed >> 32) + std::size_t(Bits & 7)) & Mask();
    }
    void Grow() {
        std::vector<Slot> Old;
        Old.swap(FSlots);
        FSlots.resize(Old.empty() ? 64 : Old.size() * 2);
        FCount = 0;
        for (const Slot& S : Old)
            if (S.Key != nullptr)
                Set(S.Key, S.Value);
    }
};

using HandleIndex = HandleTable<IndexEntry>;

// A form's components, by their handles, under a hash of their folded names,
// in one flat table: several components may share a hash, and one is removed
// by its own entry. Open addressing with linear probing, runs shifted back on
// removal. Handles, not the components themselves, so that an entry left
// behind by a component that went names nothing (see HostImpl's name checks).
class NameTable {
public:
    void Add(std::size_t Hash, TComponentHandle Comp) {
        if ((FCount + 1) * 2 > FSlots.size())
            Grow();
        std::size_t At = Home(Hash);
        while (FSlots[At].Comp != nullptr)
            At = (At + 1) & Mask();
        FSlots[At] = {Hash, Comp};
        ++FCount;
    }

    // False when that component was not in under that hash.
    bool Remove(std::size_t Hash, TComponentHandle Comp) {
        if (FSlots.empty())
            return false;
        std::size_t Gap = Home(Hash);
        while (FSlots[Gap].Comp != Comp || FSlots[Gap].Hash != Hash) {
            if (FSlots[Gap].Comp == nullptr)
                return false;
            Gap = (Gap + 1) & Mask();
        }
        CloseGap(
            FSlots, Gap, [](const Slot& S) { return S.Comp == nullptr; },
            [this](const Slot& S) { return Home(S.Hash); });
        --FCount;
        return true;
    }

    // Calls Visit with each component under the hash until it answers false.
    template <class F> void ForEach(std::size_t Hash, F Visit) const {
        if (FSlots.empty())
            return;
        for (std::size_t At = Home(Hash); FSlots[At].Comp != nullptr; At = (At + 1) & Mask())
            if (FSlots[At].Hash == Hash && !Visit(FSlots[At].Comp))
                return;
    }

    bool Empty() const { return FCount == 0; }
    std::size_t Size() const { return FCount; }

private:
    struct Slot {
        std::size_t Hash = 0;
        TComponentHandle Comp = nullptr; // none: empty
    };
    std::vector<Slot> FSlots; // a power of two long, or empty
    std::size_t FCount = 0;

    std::size_t Mask() const { return FSlots.size() - 1; }
    std::size_t Home(std::size_t Hash) const {
        return std::size_t((std::uint64_t(Hash) * 0x9E3779B97F4A7C15ull) >> 32) & Mask();
    }
    void Grow() {
        std::vector<Slot> Old;
        Old.swap(FSlots);
        FSlots.resize(Old.empty() ? 16 : Old.size() * 2);
        FCount = 0;
        for (const Slot& S : Old)
            if (S.Comp != nullptr)
                Add(S.Hash, S.Comp);
    }
};

} // namespace hostcore
