// Makes allocations of at least Size bytes fail while in scope, after letting
// the first Spared of them through: a way to make one copy of one huge text
// fail, and nothing else.
#pragma once

#include <cstddef>

struct FailingAllocation {
    static constexpr std::size_t Size = 1 << 24;
    explicit FailingAllocation(int Spared = 0);
    ~FailingAllocation();
};
