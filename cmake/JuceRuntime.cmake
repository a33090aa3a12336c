# How the project's libraries see JUCE.
#
# JUCE modules are compiled into each final binary (the plug-in, the tests and tools), never
# into the project's own static libraries, so one binary never holds two copies. The libraries
# get the modules' headers and the same configuration through pelk_juce_headers. The plug-in
# compiles the modules with its own plug-in settings; every test and tool links the one
# compiled copy in pelk_juce_runtime, a shared library: built and linked once, and found by
# the linker wherever it stands on a program's link line.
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

add_library(pelk_juce_runtime SHARED "${CMAKE_CURRENT_LIST_DIR}/JuceRuntime.cpp")
pelk_link_juce_modules(pelk_juce_runtime)
target_link_libraries(pelk_juce_runtime PUBLIC pelk_juce_headers)
set_target_properties(pelk_juce_runtime PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
# JUCE's VST3 hosting is compiled in as well, for the test hosts that load the built plug-in
# (they link pelk_juce_vst3_hosting). The setting only adds the hosting classes' declarations,
# so code compiled without it agrees with the runtime on everything else.
target_compile_definitions(pelk_juce_runtime PRIVATE JUCE_PLUGINHOST_VST3=1)

add_library(pelk_juce_vst3_hosting INTERFACE)
target_compile_definitions(pelk_juce_vst3_hosting INTERFACE JUCE_PLUGINHOST_VST3=1)
target_link_libraries(pelk_juce_vst3_hosting INTERFACE pelk_juce_runtime)
