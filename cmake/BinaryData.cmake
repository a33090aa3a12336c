include_guard(GLOBAL)

# juce_add_binary_data regenerates its sources only when the list of files changes, not when a
# file's contents do: an edited page file would stay out of an incremental build. This adds
# the files themselves to the generating command. Call it where the target is defined.
function(pelk_add_binary_data target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "HEADER_NAME;NAMESPACE" "SOURCES")
    juce_add_binary_data(${target} HEADER_NAME "${arg_HEADER_NAME}" NAMESPACE "${arg_NAMESPACE}" SOURCES ${arg_SOURCES})
    add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode/BinaryData1.cpp"
                       APPEND DEPENDS ${arg_SOURCES})
endfunction()
