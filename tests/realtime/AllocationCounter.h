#pragma once

#include <cstddef>

// Counts heap allocations made on the calling thread while armed. The test
// binary replaces malloc, calloc, realloc and operator new to feed it.
namespace AllocationCounter
{
void arm() noexcept;
std::size_t disarm() noexcept;

struct ScopedArm
{
    ScopedArm() noexcept
    {
        arm();
    }
    ~ScopedArm() noexcept
    {
        disarm();
    }
};
} // namespace AllocationCounter
