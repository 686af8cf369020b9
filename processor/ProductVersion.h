#pragma once

// This build's version: the project's VERSION in the top-level CMakeLists.txt, which the build
// passes in. The about page, the update check's comparison and its "UP TO DATE" notice all read
// it here, so a new version is set in one place.
#ifndef HALVEX_VERSION_STRING
 #error "HALVEX_VERSION_STRING is set by the build (plugin/CMakeLists.txt)"
#endif

namespace halvex
{
    inline constexpr const char* productVersion = HALVEX_VERSION_STRING;
}
