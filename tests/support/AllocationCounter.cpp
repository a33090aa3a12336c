/*
 * Counts heap requests by one chosen thread, through replaced allocation functions that call
 * noteAllocation() and then pass the request on. Under the address or thread sanitizer the global
 * operator new and delete are replaced; otherwise malloc and its relatives are, on top of glibc's
 * own entry points. The counter object only sets and clears the file-wide state, so one may live
 * at a time: a second would reset the first's count, and the end of either would stop both.
 */
#include "AllocationCounter.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

// The replacements must stay visible to the shared libraries, whatever the build's default.
#define PELK_REPLACEMENT __attribute__ ((visibility ("default")))

namespace
{
    std::atomic<bool> counting { false };
    std::atomic<pthread_t> countedThread {};
    std::atomic<long> allocations { 0 };

    // Runs inside the allocator, so it must not allocate itself, or it would recurse. Relaxed
    // order is enough because the counted thread reads flags it wrote itself.
    void noteAllocation() noexcept
    {
        if (counting.load (std::memory_order_relaxed) && pthread_equal (pthread_self(), countedThread.load (std::memory_order_relaxed)))
            allocations.fetch_add (1, std::memory_order_relaxed);
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

namespace
{
    void* allocate (std::size_t size)
    {
        noteAllocation();

        // malloc (0) may return null, which would be taken for exhaustion here, so an empty
        // request asks for one byte.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

PELK_REPLACEMENT void* operator new (std::size_t size) { return allocate (size); }
PELK_REPLACEMENT void* operator new[] (std::size_t size) { return allocate (size); }
// The non-throwing forms too (std::stable_sort's buffer takes one): left to the sanitizer,
// their blocks would come back through the deletes below, which it reports as a mismatch.
PELK_REPLACEMENT void* operator new (std::size_t size, const std::nothrow_t&) noexcept { noteAllocation(); return std::malloc (size == 0 ? 1 : size); }
PELK_REPLACEMENT void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { noteAllocation(); return std::malloc (size == 0 ? 1 : size); }
// The nothrow deletes are called when a constructor throws inside a nothrow new expression.
PELK_REPLACEMENT void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
PELK_REPLACEMENT void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
PELK_REPLACEMENT void operator delete (void* p) noexcept { std::free (p); }
PELK_REPLACEMENT void operator delete[] (void* p) noexcept { std::free (p); }
PELK_REPLACEMENT void operator delete (void* p, std::size_t) noexcept { std::free (p); }
PELK_REPLACEMENT void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

#else

// glibc lets a program replace malloc; these hand every call on to glibc's own allocator.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    PELK_REPLACEMENT void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    PELK_REPLACEMENT void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    // Each call counts as one, even if the block shrinks or stays in place.
    PELK_REPLACEMENT void* realloc (void* p, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    PELK_REPLACEMENT void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    PELK_REPLACEMENT void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        // memalign does the counting; noting it here too would count one request twice.
        return memalign (alignment, size);
    }

    PELK_REPLACEMENT int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        *result = memalign (alignment, size);
        // A null result is an error only for a non-zero size.
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }

    PELK_REPLACEMENT void free (void* p) noexcept
    {
        __libc_free (p);
    }
}

#endif

namespace pelk::test
{

AllocationCounter::AllocationCounter()
{
    allocations = 0;
    countedThread = pthread_self();
    // Set last, so that the zeroed count and the thread are in place before counting begins.
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = false;
}

// Reading does not reset: readings of 3 and then 5 mean two requests in between.
long AllocationCounter::count() const
{
    return allocations.load();
}

} // namespace pelk::test
