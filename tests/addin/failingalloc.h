// Makes every allocation of at least Size bytes fail while in scope: a way to
// make the add-in's own allocation of one huge text fail, and nothing else.
#pragma once

#include <cstddef>

struct FailingAllocation {
    static constexpr std::size_t Size = 1 << 24;
    FailingAllocation();
    ~FailingAllocation();
};
