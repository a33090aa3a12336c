# PELK_SANITIZE=ON builds everything, JUCE and the LV2 manifest helper included,
# with AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the first report.
# PELK_SANITIZE_THREAD=ON builds with ThreadSanitizer. Which tests each build runs is chosen
# by the tests' labels (CMakePresets.json).
option(PELK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(PELK_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)

if(PELK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()

if(PELK_SANITIZE_THREAD)
    add_compile_options(-fsanitize=thread)
    add_link_options(-fsanitize=thread)
endif()

# -O1 runs the instrumented tests several times faster than -O0 and keeps the reports'
# stacks readable; the frame pointers give the sanitizers' fast unwinder whole stacks.
if(PELK_SANITIZE OR PELK_SANITIZE_THREAD)
    add_compile_options(-O1 -fno-omit-frame-pointer)
    # GCC 12 at -O1 with the sanitizers' instrumentation warns of std::function members inside
    # <regex> as maybe uninitialised; the normal build keeps the warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-maybe-uninitialized)
    endif()
endif()
