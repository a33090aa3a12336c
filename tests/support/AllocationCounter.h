#pragma once

namespace pelk::test
{

/** Counts the heap allocations made on the thread that creates it, while it lives. A program
    that uses it must compile AllocationCounter.cpp, which replaces malloc and its kin (so that
    JUCE's own containers count too) or, in a sanitizer build, which owns malloc, the global
    operator new. */
class AllocationCounter
{
public:
    AllocationCounter();    // starts counting from zero, on this thread
    ~AllocationCounter();   // stops counting

    long count() const;
};

} // namespace pelk::test
