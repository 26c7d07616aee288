// The host's components by handle, in one flat table: adding or removing a
// component allocates nothing a component, and closing the project frees one
// block rather than a node a component.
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

// Open addressing with linear probing; erasing shifts the run back, so no
// tombstones build up. A null handle is never a component's.
class HandleIndex {
public:
    // The entry for the handle, or null; valid until the table next changes.
    const IndexEntry* Find(TComponentHandle Handle) const {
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
    void Set(TComponentHandle Handle, IndexEntry Entry) {
        if ((FCount + 1) * 2 > FSlots.size())
            Grow();
        std::size_t At = Home(Handle);
        while (FSlots[At].Key != nullptr && FSlots[At].Key != Handle)
            At = (At + 1) & Mask();
        if (FSlots[At].Key == nullptr)
            ++FCount;
        FSlots[At] = {Handle, Entry};
    }

    // False when the handle was not in.
    bool Erase(TComponentHandle Handle) {
        if (FSlots.empty() || Handle == nullptr)
            return false;
        std::size_t Gap = Home(Handle);
        while (FSlots[Gap].Key != Handle) {
            if (FSlots[Gap].Key == nullptr)
                return false;
            Gap = (Gap + 1) & Mask();
        }
        // Every later entry of the run whose home is not between the gap and
        // itself moves back into the gap.
        for (std::size_t At = (Gap + 1) & Mask(); FSlots[At].Key != nullptr;
             At = (At + 1) & Mask()) {
            std::size_t From = Home(FSlots[At].Key);
            bool Stays = Gap <= At ? (Gap < From && From <= At) : (Gap < From || From <= At);
            if (!Stays) {
                FSlots[Gap] = FSlots[At];
                Gap = At;
            }
        }
        FSlots[Gap] = {};
        --FCount;
        return true;
    }

    void Clear() {
        std::vector<Slot>().swap(FSlots);
        FCount = 0;
    }
    std::size_t Size() const { return FCount; }

private:
    struct Slot {
        TComponentHandle Key = nullptr;
        IndexEntry Value{nullptr, nullptr};
    };
    std::vector<Slot> FSlots; // a power of two long, or empty
    std::size_t FCount = 0;

    std::size_t Mask() const { return FSlots.size() - 1; }
    // Handles are addresses: the product's high bits spread them.
    std::size_t Home(TComponentHandle Handle) const {
        std::uint64_t Mixed =
            std::uint64_t(reinterpret_cast<std::uintptr_t>(Handle)) * 0x9E3779B97F4A7C15ull;
        return std::size_t(Mixed >> 32) & Mask();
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

} // namespace hostcore
