// The JUCE modules are compiled into this library through their CMake targets, without the
// project's warnings; this file only gives the library a translation unit of its own.
#include <juce_core/juce_core.h>
