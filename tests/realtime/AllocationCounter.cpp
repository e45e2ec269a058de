/*
 * Replaces malloc, calloc, realloc and every form of operator new and delete, and passes each one
 * on to glibc's own entry points. While a thread has armed the counter, each allocation call on
 * that thread adds one to its count. arm clears the count and disarm returns it, so the work
 * between those two calls is measured. The flag and the count are thread_local, so allocations
 * made by other threads are never counted.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if ! defined(__GLIBC__)
#error "The allocation counter forwards to glibc's allocator"
#endif

// glibc's own entry points, so the replaced functions can reach the real allocator without calling
// themselves.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
// One flag and one count per thread, so an allocation on another thread cannot add to the running
// count.
thread_local bool armed = false;
thread_local std::size_t allocations = 0;

void noteAllocation() noexcept
{
    if (armed)
        ++allocations;
}
} // namespace

namespace AllocationCounter
{
void arm() noexcept
{
    allocations = 0;
    armed = true;
}

std::size_t disarm() noexcept
{
    armed = false;
    return allocations;
}
} // namespace AllocationCounter

extern "C"
{
    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    // Counted on every call, including calls that shrink a block.
    void* realloc (void* pointer, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    // Frees are not counted; only the number of allocation calls is measured.
    void free (void* pointer)
    {
        __libc_free (pointer);
    }
}

void* operator new (std::size_t size)
{
    // A zero-byte request asks for 1 byte so the result is non-null; the call goes through the
    // replaced malloc, which counts it exactly once.
    if (auto* pointer = malloc (size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms return null on failure instead of throwing.
    return malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size == 0 ? 1 : size);
}

void operator delete (void* pointer) noexcept
{
    free (pointer);
}

void operator delete[] (void* pointer) noexcept
{
    free (pointer);
}

void operator delete (void* pointer, std::size_t) noexcept
{
    free (pointer);
}

void operator delete[] (void* pointer, std::size_t) noexcept
{
    free (pointer);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    // Counted here because __libc_memalign goes around the replaced malloc and would otherwise not
    // be counted.
    noteAllocation();

    if (auto* pointer = __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

void operator delete (void* pointer, std::align_val_t) noexcept
{
    free (pointer);
}

void operator delete[] (void* pointer, std::align_val_t) noexcept
{
    free (pointer);
}

void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept
{
    free (pointer);
}

void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept
{
    free (pointer);
}
