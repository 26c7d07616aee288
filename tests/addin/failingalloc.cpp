/*
 * Replaces the global new and delete with malloc and free, funnelling each form of new here
 * through one throwing operator, which consults the state a FailingAllocation sets and clears.
 */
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
    // Spared drops only for large requests made while Failing, as the tests short-circuit. With
    // Spared 1, the first passes (1 <= 0 is false) and the second throws.
    if (Failing && Size >= FailingAllocation::Size && Spared-- <= 0)
        throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhaustion, so zero asks for one byte.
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

// The other forms, so that every allocation of the program pairs with ours.
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    try {
        // Going through the throwing form lets injected failures reach nothrow callers too, as
        // null.
        return ::operator new(Size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t Size) {
    return ::operator new(Size);
}
void* operator new[](std::size_t Size, const std::nothrow_t& Tag) noexcept {
    return ::operator new(Size, Tag);
}
void operator delete(void* P, const std::nothrow_t&) noexcept {
    std::free(P);
}
void operator delete[](void* P) noexcept {
    std::free(P);
}
void operator delete[](void* P, std::size_t) noexcept {
    std::free(P);
}
void operator delete[](void* P, const std::nothrow_t&) noexcept {
    std::free(P);
}
