# Rebuilds of the JUCE modules dominate build time; ccache makes them nearly free.
find_program(PELK_CCACHE ccache)
if(PELK_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${PELK_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${PELK_CCACHE}")
endif()
