/*
 * Interposes POSIX lock, wait and yield functions so that a test can learn how often one thread
 * calls them. Each replacement calls noteLock, which adds to a shared count if counting is on and
 * the caller is the chosen thread, and then forwards through a stored pointer to the next
 * definition. The pointers are filled when the program loads; creating and destroying a
 * LockCounter merely switches the counting on and off. The flag, thread and count are global to
 * the program, so a second counter created while one lives would reset the first one's count.
 */
#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

#include <atomic>

// The replacements must stay visible to the shared libraries, whatever the build's default.
#define PELK_REPLACEMENT __attribute__ ((visibility ("default")))

namespace
{
    std::atomic<bool> counting { false };
    std::atomic<pthread_t> countedThread {};
    std::atomic<long> locks { 0 };

    // Runs inside the replacements, so it must not call any replaced function itself: that call
    // would come back here and recurse without end.
    void noteLock() noexcept
    {
        // Relaxed order is enough, because the counted thread is the one whose constructor call
        // wrote these variables, and a thread sees its own writes in order.
        if (counting.load (std::memory_order_relaxed) && pthread_equal (pthread_self(), countedThread.load (std::memory_order_relaxed)))
            locks.fetch_add (1, std::memory_order_relaxed);
    }

    // The definition these replace: the C library's, or a sanitizer's interceptor before it.
    template <typename Function>
    Function next (std::atomic<Function>& resolved, const char* name) noexcept
    {
        // Two threads may both find null and both do the lookup. Each just stores what dlsym gave
        // it, so this needs no lock, which would itself be counted.
        auto function = resolved.load (std::memory_order_acquire);

        if (function == nullptr)
        {
            // RTLD_NEXT starts the search after the object that holds this code. A lookup that
            // found the replacement again would make it call itself.
            function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
            resolved.store (function, std::memory_order_release);
        }

        return function;
    }
}

// Each counts the call on the counted thread and hands it on unchanged. Whether it is noexcept
// follows the C library's declaration: cancellation points are not.
#define PELK_COUNTED(exceptions, name, parameters, arguments)                               \
    static std::atomic<int (*) parameters> pelk_next_##name { nullptr };                    \
    extern "C" PELK_REPLACEMENT int name parameters exceptions                              \
    {                                                                                       \
        noteLock();                                                                         \
        return next (pelk_next_##name, #name) arguments;                                    \
    }

// The first argument lands after the parameter list, so an empty one leaves the function able to
// unwind. The C library on Linux cancels a thread by unwinding its stack, and passing through a
// noexcept function would end the program.
PELK_COUNTED (noexcept, pthread_mutex_lock, (pthread_mutex_t* m), (m))
PELK_COUNTED (noexcept, pthread_mutex_trylock, (pthread_mutex_t* m), (m))
PELK_COUNTED (noexcept, pthread_mutex_timedlock, (pthread_mutex_t* m, const timespec* t), (m, t))
PELK_COUNTED (noexcept, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l))
PELK_COUNTED (noexcept, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l))
PELK_COUNTED (noexcept, pthread_rwlock_tryrdlock, (pthread_rwlock_t* l), (l))
PELK_COUNTED (noexcept, pthread_rwlock_trywrlock, (pthread_rwlock_t* l), (l))
PELK_COUNTED (noexcept, pthread_rwlock_timedrdlock, (pthread_rwlock_t* l, const timespec* t), (l, t))
PELK_COUNTED (noexcept, pthread_rwlock_timedwrlock, (pthread_rwlock_t* l, const timespec* t), (l, t))
PELK_COUNTED (noexcept, pthread_spin_lock, (pthread_spinlock_t* l), (l))
PELK_COUNTED (noexcept, pthread_spin_trylock, (pthread_spinlock_t* l), (l))
PELK_COUNTED (, pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
PELK_COUNTED (, pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t), (c, m, t))
PELK_COUNTED (, sem_wait, (sem_t* s), (s))
PELK_COUNTED (, sem_timedwait, (sem_t* s, const timespec* t), (s, t))
PELK_COUNTED (noexcept, sem_trywait, (sem_t* s), (s))
PELK_COUNTED (noexcept, sched_yield, (), ())

namespace
{
    // Found before any counting starts, so that no lookup happens on a counted thread.
    __attribute__ ((constructor)) void resolveAll()
    {
        // A function added to the PELK_COUNTED list needs its line here too. Without it, its first
        // call does the lookup, perhaps on the counted thread, and locks taken in dlsym could add
        // to the count.
        next (pelk_next_pthread_mutex_lock, "pthread_mutex_lock");
        next (pelk_next_pthread_mutex_trylock, "pthread_mutex_trylock");
        next (pelk_next_pthread_mutex_timedlock, "pthread_mutex_timedlock");
        next (pelk_next_pthread_rwlock_rdlock, "pthread_rwlock_rdlock");
        next (pelk_next_pthread_rwlock_wrlock, "pthread_rwlock_wrlock");
        next (pelk_next_pthread_rwlock_tryrdlock, "pthread_rwlock_tryrdlock");
        next (pelk_next_pthread_rwlock_trywrlock, "pthread_rwlock_trywrlock");
        next (pelk_next_pthread_rwlock_timedrdlock, "pthread_rwlock_timedrdlock");
        next (pelk_next_pthread_rwlock_timedwrlock, "pthread_rwlock_timedwrlock");
        next (pelk_next_pthread_spin_lock, "pthread_spin_lock");
        next (pelk_next_pthread_spin_trylock, "pthread_spin_trylock");
        next (pelk_next_pthread_cond_wait, "pthread_cond_wait");
        next (pelk_next_pthread_cond_timedwait, "pthread_cond_timedwait");
        next (pelk_next_sem_wait, "sem_wait");
        next (pelk_next_sem_timedwait, "sem_timedwait");
        next (pelk_next_sem_trywait, "sem_trywait");
        next (pelk_next_sched_yield, "sched_yield");
    }
}

namespace pelk::test
{

LockCounter::LockCounter()
{
    // The flag goes up last. Raised first, it could let the thread of an earlier counter, still
    // stored in countedThread, add to the new count.
    locks = 0;
    countedThread = pthread_self();
    counting = true;
}

LockCounter::~LockCounter()
{
    // The total stays in locks until the next constructor sets it to zero.
    counting = false;
}

long LockCounter::count() const
{
    // Reading changes nothing, so a test can call this before and after a step and take the
    // difference.
    return locks.load();
}

} // namespace pelk::test
