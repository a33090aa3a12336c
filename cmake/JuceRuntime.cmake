# How the project's libraries see JUCE.
#
# JUCE's modules are compiled once per configuration, into pelk_juce_modules, and never into
# the project's own static libraries, so one binary never holds two copies. The plug-in links
# them into each of its binaries (whose export maps keep them inside); every test and tool links
# the shared library pelk_juce_runtime, which holds all of them: built and linked once, and
# found by the linker wherever it stands on a program's link line. The libraries get the
# modules' headers and the same configuration through pelk_juce_headers.
include(JuceModules)

add_library(pelk_juce_config INTERFACE)
target_compile_definitions(pelk_juce_config INTERFACE ${PELK_JUCE_DEFINITIONS})

get_target_property(pelk_juce_module_path juce::juce_core INTERFACE_JUCE_MODULE_PATH)

add_library(pelk_juce_headers INTERFACE)
target_include_directories(pelk_juce_headers SYSTEM INTERFACE "${pelk_juce_module_path}")
target_link_libraries(pelk_juce_headers INTERFACE pelk_juce_config)
foreach(module IN LISTS PELK_JUCE_MODULES)
    target_compile_definitions(pelk_juce_headers INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_definitions(pelk_juce_headers INTERFACE $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

# Compiles the modules into target, without the project's warnings. JUCE's recommended
# configuration flags are left out: they pin Debug builds to -O0, and the sanitizer builds
# choose their own level.
function(pelk_link_juce_modules target)
    foreach(module IN LISTS PELK_JUCE_MODULES)
        target_link_libraries(${target} PRIVATE juce::${module})
    endforeach()
    # JUCE's image loaders use the system's libpng and libjpeg; its own targets link them
    # through this pkg-config target, which it does not attach to the modules.
    target_link_libraries(${target} PRIVATE pelk_juce_config juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endfunction()

# Position-independent, since both a shared library and the plug-in's binaries take them. Their
# symbols are visible, for the runtime's programs; the plug-in's export maps hide them again.
# Nothing interposes on JUCE's functions, so the compiler may inline them within the library.
add_library(pelk_juce_modules STATIC "${CMAKE_CURRENT_LIST_DIR}/JuceRuntime.cpp")
pelk_link_juce_modules(pelk_juce_modules)
target_link_libraries(pelk_juce_modules PUBLIC pelk_juce_headers)
set_target_properties(pelk_juce_modules PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
target_compile_options(pelk_juce_modules PRIVATE -fno-semantic-interposition)
# JUCE's VST3 hosting is compiled in as well, for the test hosts that load the built plug-in
# (they link pelk_juce_vst3_hosting). The setting only adds the hosting classes' declarations,
# so code compiled without it agrees with the modules on everything else; the plug-in's VST3
# wrapper, compiled with it, takes the VST3 SDK's definitions from here instead of its own.
target_compile_definitions(pelk_juce_modules PUBLIC JUCE_PLUGINHOST_VST3=1)

add_library(pelk_juce_runtime SHARED "${CMAKE_CURRENT_LIST_DIR}/JuceRuntime.cpp")
target_link_libraries(pelk_juce_runtime PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,pelk_juce_modules>"
                                        PUBLIC pelk_juce_headers)

add_library(pelk_juce_vst3_hosting INTERFACE)
target_compile_definitions(pelk_juce_vst3_hosting INTERFACE JUCE_PLUGINHOST_VST3=1)
target_link_libraries(pelk_juce_vst3_hosting INTERFACE pelk_juce_runtime)
