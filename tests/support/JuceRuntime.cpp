// The JUCE modules are compiled into this library through their CMake targets;
// this file only gives the library a translation unit of its own.
#include <juce_core/juce_core.h>
