#pragma once

namespace pelk::test
{

/** Counts the locks taken on the thread that creates it, while it lives: every lock and
    try-lock of a mutex (JUCE's CriticalSection, std::mutex), read-write lock or POSIX spin
    lock, every wait on a semaphore or condition variable, and every yield of the thread (a
    contended juce::SpinLock yields; uncontended it is an inline atomic that no program can
    see from outside). A program that uses it must compile LockCounter.cpp, which interposes
    those POSIX functions and hands each call on to the next definition (the C library's, or
    a sanitizer's). */
class LockCounter
{
public:
    LockCounter();    // starts counting from zero, on this thread
    ~LockCounter();   // stops counting

    long count() const;
};

} // namespace pelk::test
