#pragma once

namespace pelk::test
{

/** Counts the heap allocations of the whole program while it lives. A program that uses it
    must compile AllocationCounter.cpp, which replaces the global operator new. */
class AllocationCounter
{
public:
    AllocationCounter();    // starts counting from zero
    ~AllocationCounter();   // stops counting

    long count() const;
};

} // namespace pelk::test
