// Replaces the program's operator new and delete (this test program only).
#include "tests/cardaccess/allocation/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Number of upcoming allocations still to refuse; each refusal takes exactly one.
std::atomic<unsigned> g_toRefuse{0};
std::atomic<unsigned> g_refused{0};

void* Allocate(std::size_t size)
{
    unsigned left = g_toRefuse.load();
    // The compare-exchange reloads left on failure, so concurrent callers each claim a distinct
    // refusal and the count never drops below zero.
    while (left > 0 && !g_toRefuse.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0) {
        ++g_refused;
        throw std::bad_alloc();
    }
    // A zero-size request asks malloc for one byte, so new gets a real block rather than a
    // possible null.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

} // namespace

namespace failing_new {

void Arm(unsigned count)
{
    // Zeroed before the count is set, so Refused covers only this arming.
    g_refused = 0;
    g_toRefuse = count;
}

void Disarm()
{
    g_toRefuse = 0;
}

unsigned Refused()
{
    return g_refused.load();
}

} // namespace failing_new

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
// Blocks come from malloc, so the sized forms ignore the size and just free.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
