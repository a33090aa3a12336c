include_guard(GLOBAL)
include(BinaryData)

# Page files built into the binaries as data. JUCE's front-end library comes from npm
# (pinned in package.json and package-lock.json): run `npm ci` at the repository root first.

set(PELK_FRONTEND_DIR "${CMAKE_SOURCE_DIR}/node_modules/juce-framework-frontend-mirror")

foreach(file index.js check_native_interop.js)
    if(NOT EXISTS "${PELK_FRONTEND_DIR}/${file}")
        message(FATAL_ERROR "${PELK_FRONTEND_DIR}/${file} is missing: run `npm ci` at the repository root")
    endif()
endforeach()

pelk_add_binary_data(pelk_web_assets
    HEADER_NAME WebAssets.h
    NAMESPACE WebAssets
    SOURCES
        "${PELK_FRONTEND_DIR}/index.js"
        "${PELK_FRONTEND_DIR}/check_native_interop.js")
