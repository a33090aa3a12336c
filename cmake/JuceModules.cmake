# The JUCE modules the project's code uses and the settings every translation unit that
# includes them must agree on. Plain lists, no targets: the fuzz sub-project, built apart with
# clang, includes this file too, so both builds configure JUCE alike.
include_guard(GLOBAL)

set(PELK_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_audio_basics
    juce_audio_processors)

# JUCE's leak detector counts in a function-local static of inline code: a program and the
# shared JUCE runtime it links each keep their own count, and an object made on one side and
# deleted on the other is reported (allocating and locking) as a dangling deletion. The
# sanitizer builds find leaks instead.
set(PELK_JUCE_DEFINITIONS
    JUCE_CHECK_MEMORY_LEAKS=0
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_FLAC=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=1)
