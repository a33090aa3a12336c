# Warnings for the project's own targets; JUCE's sources are compiled without them.
add_library(pelk_warnings INTERFACE)
target_compile_options(pelk_warnings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(PELK_WARNINGS_AS_ERRORS)
    target_compile_options(pelk_warnings INTERFACE -Werror)
endif()
