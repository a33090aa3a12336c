# How the project's libraries see JUCE.
#
# JUCE modules are compiled into each final binary (the plug-in, each test runtime),
# never into the project's own static libraries, so one binary never holds two copies.
# The libraries get the modules' headers and the same configuration through
# pelk_juce_headers; the binaries link the module targets through pelk_link_juce_modules.

set(PELK_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_audio_basics
    juce_audio_processors)

# Settings every translation unit that includes JUCE must agree on.
add_library(pelk_juce_config INTERFACE)
target_compile_definitions(pelk_juce_config INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_FLAC=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=1)

get_target_property(pelk_juce_module_path juce::juce_core INTERFACE_JUCE_MODULE_PATH)

add_library(pelk_juce_headers INTERFACE)
target_include_directories(pelk_juce_headers SYSTEM INTERFACE "${pelk_juce_module_path}")
target_link_libraries(pelk_juce_headers INTERFACE pelk_juce_config)
foreach(module IN LISTS PELK_JUCE_MODULES)
    target_compile_definitions(pelk_juce_headers INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_definitions(pelk_juce_headers INTERFACE $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

function(pelk_link_juce_modules target)
    foreach(module IN LISTS PELK_JUCE_MODULES)
        target_link_libraries(${target} PRIVATE juce::${module})
    endforeach()
    # JUCE's image loaders use the system's libpng and libjpeg; its own targets link them
    # through this pkg-config target, which it does not attach to the modules.
    target_link_libraries(${target} PRIVATE pelk_juce_config juce::juce_recommended_config_flags
                                            juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endfunction()
