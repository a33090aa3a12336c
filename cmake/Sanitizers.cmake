# PELK_SANITIZE=ON builds everything, JUCE and the LV2 manifest helper included,
# with AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the first report.
option(PELK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(PELK_SANITIZE)
    set(pelk_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${pelk_sanitize_flags})
    add_link_options(-fsanitize=address,undefined)
endif()

# PELK_SANITIZE_THREAD=ON builds with ThreadSanitizer; only the page bridge's, the editor's and
# the real-time tests and the plug-in binaries' stress tests are run this way (server, audio and
# host threads meet the message thread).
option(PELK_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)

if(PELK_SANITIZE_THREAD)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
