# Sanitizer build of the tests: AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer
# over our code and the JUCE code the plug-in and the standalone are built from, so a bad read in
# parsing or drawing fails a test instead of passing unseen. Included by the top-level
# CMakeLists.txt; halvex_apply_sanitizers runs at its end, once every target exists.

# Any report stops the program, so the test that met it fails. Out-of-range float-to-integer
# conversions are undefined behaviour too, but outside GCC's "undefined" group.
set(HALVEX_SANITIZE -fsanitize=address,undefined,float-cast-overflow
    -fno-sanitize-recover=undefined,float-cast-overflow)
# -O1 builds in about 60 % of the time -O2 takes under the sanitizers; line tables are all a
# report's stack needs.
set(HALVEX_SANITIZER_COMPILE_FLAGS ${HALVEX_SANITIZE} -fno-omit-frame-pointer -O1 -g1)
add_link_options(${HALVEX_SANITIZE})

# The VST3 test host's own copy of JUCE is only the harness around the instrumented plug-in: it is
# built plainly (and unoptimised, as in every build), which saves most of its build time; its own
# sources are checked.
set(HALVEX_UNINSTRUMENTED_TARGETS halvex_vst3_host)

# Default runtime options built into every program of this tree (tests, test host, standalone),
# so a run by hand reports exactly as ctest does, without environment variables.
set(HALVEX_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan-suppressions.txt)
set(HALVEX_SANITIZER_DEFAULTS_SOURCE ${CMAKE_BINARY_DIR}/SanitizerDefaults.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/SanitizerDefaults.cpp.in ${HALVEX_SANITIZER_DEFAULTS_SOURCE} @ONLY)

find_package(X11 REQUIRED)

function(halvex_sanitize_target target)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        return()
    endif()

    if(target IN_LIST HALVEX_UNINSTRUMENTED_TARGETS)
        # Its own sources (not the JUCE modules it takes from its libraries) are instrumented.
        get_target_property(sources ${target} SOURCES)
        get_target_property(sourceDir ${target} SOURCE_DIR)
        foreach(source IN LISTS sources)
            get_filename_component(source ${source} ABSOLUTE BASE_DIR ${sourceDir})
            set_property(SOURCE ${source} TARGET_DIRECTORY ${target}
                APPEND PROPERTY COMPILE_OPTIONS ${HALVEX_SANITIZER_COMPILE_FLAGS})
        endforeach()
    else()
        target_compile_options(${target} PRIVATE ${HALVEX_SANITIZER_COMPILE_FLAGS})
    endif()

    if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE ${HALVEX_SANITIZER_DEFAULTS_SOURCE})
        # The checks' static data make over a million relocations in a position-independent test
        # program, which took half of each test's start-up; a fixed-address one has none.
        target_link_options(${target} PRIVATE -no-pie)
        # JUCE loads libX11 itself and unloads it when its X11 singleton goes at shutdown;
        # whatever libX11 still holds in its own globals would then look leaked. Linked in,
        # the library stays loaded, and LeakSanitizer still sees those pointers.
        target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" X11::X11 "-Wl,--pop-state")
    endif()
endfunction()

function(halvex_sanitize_directory directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        halvex_sanitize_target(${target})
    endforeach()

    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        halvex_sanitize_directory(${subdirectory})
    endforeach()
endfunction()

# Applies the above to every target of the project.
function(halvex_apply_sanitizers)
    halvex_sanitize_directory(${CMAKE_SOURCE_DIR})

    if(TARGET halvex_vst3_host)
        # LeakSanitizer (GCC 12) crashes at exit scanning the dynamic thread-local storage of a
        # library loaded with dlopen, as JUCE loads the plug-in. Linked in, the plug-in is loaded
        # at start-up with static thread-local storage, and JUCE's own load finds it loaded.
        target_link_libraries(halvex_vst3_host PRIVATE
            "-Wl,--push-state,--no-as-needed,$<TARGET_FILE:Halvex_VST3>,--pop-state")
    endif()
endfunction()
