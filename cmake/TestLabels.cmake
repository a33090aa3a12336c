# The test suite's labels. Every test has one tier label:
#   unit    in-process tests of the code, the page's and the tools' pure scripts
#   web     the page's scripts under node's test runner, in node and in Debian's chromium
#   editor  the editor's web view and page bridge end to end, with a display (Xvfb)
#   host    real LV2 hosts and the suite's own hosts loading the built binaries, checks of the bundles
#   stress  plug-in instances created and destroyed while their models change
#   fuzz    the fuzzers
#   look    pictures kept for a person to judge
# and, where they apply, the labels the sanitizer builds choose by:
#   native    runs the project's C++ code: AddressSanitizer and UndefinedBehaviorSanitizer run it
#   threaded  runs more than one thread of the project's code: ThreadSanitizer runs it
# A folder of tests labels its tests once (the LABELS directory property); test programs label
# their cases where they are defined.
include_guard(GLOBAL)

# What the ThreadSanitizer build builds: every program a threaded test runs.
add_custom_target(pelk_threaded_tests)

function(pelk_add_threaded_test_targets)
    add_dependencies(pelk_threaded_tests ${ARGN})
endfunction()

# Gives the labels to every test of the calling folder that has none of its own once the folder
# is read: a test added to the folder later takes them without more ado. Discovered GoogleTest
# cases carry their program's labels instead.
function(pelk_label_folder_tests)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _pelk_label_unlabelled_tests [[${ARGN}]])")
endfunction()

function(_pelk_label_unlabelled_tests labels)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        get_test_property(${test} LABELS own)
        if(NOT own)
            set_tests_properties(${test} PROPERTIES LABELS "${labels}")
        endif()
    endforeach()
endfunction()

# Labels every case of a GoogleTest program discovered through gtest_discover_tests (whose own
# PROPERTIES cannot carry a list), once CTest has discovered them.
function(pelk_label_test_program program)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${program}_labels.cmake")
    file(WRITE "${script}" "if(DEFINED ${program}_TESTS)\n    set_tests_properties(\${${program}_TESTS} PROPERTIES LABELS \"${ARGN}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
