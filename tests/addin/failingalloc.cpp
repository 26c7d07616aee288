#include "tests/addin/failingalloc.h"

#include <cstdlib>
#include <new>

namespace {
bool Failing = false;
int Spared = 0;
} // namespace

FailingAllocation::FailingAllocation(int ASpared) {
    Failing = true;
    Spared = ASpared;
}
FailingAllocation::~FailingAllocation() {
    Failing = false;
}

void* operator new(std::size_t Size) {
    if (Failing && Size >= FailingAllocation::Size && Spared-- <= 0)
        throw std::bad_alloc();
    if (void* P = std::malloc(Size ? Size : 1))
        return P;
    throw std::bad_alloc();
}

void operator delete(void* P) noexcept {
    std::free(P);
}
void operator delete(void* P, std::size_t) noexcept {
    std::free(P);
}
