# cmake/Zelto.cmake: the few functions every folder uses to declare its
# library, its tests and its benchmarks, so that warnings, include roots,
# precompiled headers and test registration are the same everywhere.
#
# Example (recipe/CMakeLists.txt):
#   zelto_library(zelto_recipe SOURCES edit_recipe.cpp DEPS zelto_platform_core)
#   zelto_tests(zelto_recipe_tests SOURCES edit_recipe_test.cpp DEPS zelto_recipe)

option(ZELTO_WERROR "Treat warnings in our code as errors" $ENV{CI})
option(ZELTO_BENCHMARKS "Build the benchmarks of bench/ (scripts/bench and CI turn them on)" OFF)
# Most of our files are small, so most of a clean build's time went to
# reading the same headers and instantiating the same templates again for
# each one: a library's or a test program's sources are compiled as one unit
# (0: all of a target's sources; a number: that many files a unit, which
# rebuilds less after an edit of one file).
option(ZELTO_UNITY "Compile each library's and test program's sources in groups of files" ON)
set(ZELTO_UNITY_BATCH 0 CACHE STRING "Files compiled together as one unit (0: all of a target's)")
# Test code, and the fakes and helpers only tests link (libraries named
# *_testing or *_test_support), is compiled with less optimisation than the
# program: it checks results, it does not have to be fast, and -Og compiles
# it in under three quarters of the time of -O1 while the suite runs no
# slower (the engines it drives keep the program's optimisation). -Og still
# defines __OPTIMIZE__, so the test units keep reusing the precompiled
# headers built with the program's flags.
set(ZELTO_TEST_OPTIMIZATION "-Og" CACHE STRING "Optimisation flag of test sources (empty: the build type's)")
# Benchmarks measure only when optimised as the program is; a build that
# only keeps them compiling (CI's) may give them the tests' flag.
set(ZELTO_BENCH_OPTIMIZATION "" CACHE STRING "Optimisation flag of benchmark sources (empty: the build type's)")
set(ZELTO_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address' (with undefined) or 'thread'")

# Real sample files live beside the project (../shared/samples) or in the
# packages the scripts install; tests find them through these definitions.
get_filename_component(ZELTO_SAMPLES_DIR "${PROJECT_SOURCE_DIR}/../shared/samples" ABSOLUTE)
set(ZELTO_CR2_SAMPLE "/usr/share/doc/rawtran/IMG_5952.CR2")
set(ZELTO_ARTEFACTS_DIR "${PROJECT_BINARY_DIR}/artefacts")
file(MAKE_DIRECTORY "${ZELTO_ARTEFACTS_DIR}")

find_program(ZELTO_CCACHE ccache)
if(ZELTO_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${ZELTO_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${ZELTO_CCACHE}")
endif()

# mold links the many test programs several times faster than the default
# linker; without it the build links as before.
find_program(ZELTO_MOLD mold)
if(ZELTO_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# GCC collects its garbage as soon as its heap grows by a third; on our
# template-heavy units that costs a twentieth of the compile. Let it grow to a
# gigabyte first: a compile then needs about a sixth more memory.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options("SHELL:--param ggc-min-expand=100" "SHELL:--param ggc-min-heapsize=1048576")
endif()

if(ZELTO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZELTO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Settings compiled into every target that asks for the generated header.
configure_file("${PROJECT_SOURCE_DIR}/cmake/build_config.h.in"
               "${PROJECT_BINARY_DIR}/generated/build_config.h" @ONLY)

function(zelto_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(ZELTO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Precompiled headers, shared through REUSE_FROM so that each heavy header
# is parsed once per build rather than once per target.
add_library(zelto_pch_engine OBJECT "${PROJECT_SOURCE_DIR}/cmake/pch_stub.cpp")
target_precompile_headers(zelto_pch_engine PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch_engine.h")
zelto_warnings(zelto_pch_engine)
add_library(zelto_pch_tests OBJECT "${PROJECT_SOURCE_DIR}/cmake/pch_stub.cpp")
target_precompile_headers(zelto_pch_tests PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch_tests.h")
target_link_libraries(zelto_pch_tests PRIVATE GTest::gtest GTest::gmock)
zelto_warnings(zelto_pch_tests)

function(_zelto_common target)
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
  zelto_warnings(${target})
endfunction()

function(_zelto_unity target)
  if(ZELTO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZELTO_UNITY_BATCH})
    # A unit's sources are no longer the main file, so GCC would warn of
    # their own anonymous types in the members of their own classes.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# _zelto_optimization(<target> <flag>): compiles the target's sources with
# `flag` in place of the build type's. At -Og GCC follows too little of the
# code to tell a value that is set from one that may not be, and warns of
# std::optional members it reads after setting them: that warning is left
# to the program's own build.
function(_zelto_optimization target flag)
  target_compile_options(${target} PRIVATE ${flag})
  if(flag STREQUAL "-Og" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

function(_zelto_test_optimization target)
  if(ZELTO_TEST_OPTIMIZATION AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    _zelto_optimization(${target} ${ZELTO_TEST_OPTIMIZATION})
  endif()
endfunction()

# zelto_compile_alone(<source> ...): sources that define file-local names
# which another source of the same target also defines, so they cannot share
# a unit with it. Called in the folder that declares the target.
function(zelto_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# _zelto_moc_if_needed(<target>): in a folder that runs moc on every target,
# a target none of whose sources (or the headers beside them) declares a Qt
# object does not run moc, so it compiles no empty moc unit. A source whose
# header declares one includes that header's moc output at its end
# (#include "moc_<name>.cpp"), so the moc code compiles in the unit that has
# already read the headers it needs, not in a unit of its own that reads
# them all again; a source that does not is named here.
function(_zelto_moc_if_needed target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(needed FALSE)
  foreach(src IN LISTS sources)
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    string(REGEX REPLACE "\\.(cpp|cc|cxx)$" ".h" header "${abs}")
    foreach(f IN ITEMS "${abs}" "${header}")
      if(EXISTS "${f}" AND NOT IS_DIRECTORY "${f}")
        file(STRINGS "${f}" qt REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|QML_ELEMENT|QML_NAMED_ELEMENT" LIMIT_COUNT 1)
        if(qt)
          set(needed TRUE)
          if(f STREQUAL header AND NOT header STREQUAL abs)
            get_filename_component(name "${header}" NAME_WE)
            file(STRINGS "${abs}" included REGEX "^#include \"moc_${name}[.]cpp\"" LIMIT_COUNT 1)
            if(NOT included)
              message(WARNING "${src}: add #include \"moc_${name}.cpp\" at its end, so that moc's code for ${name}.h compiles with it")
            endif()
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
  if(NOT needed)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    return()
  endif()
  # What moc still writes into the unit of its own is then empty, and reading
  # the precompiled Qt headers for it would be its whole cost.
  set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# zelto_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [NO_PCH])
function(zelto_library name)
  cmake_parse_arguments(ARG "NO_PCH" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  _zelto_common(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(NOT ARG_NO_PCH)
    target_precompile_headers(${name} REUSE_FROM zelto_pch_engine)
  endif()
  _zelto_unity(${name})
  _zelto_moc_if_needed(${name})
  if(name MATCHES "_(testing|test_support)$")
    _zelto_test_optimization(${name})
  endif()
endfunction()

# zelto_tests(<name> SOURCES ... [DEPS ...] [ENVIRONMENT ...] [TIMEOUT s] [NO_PCH] [OWN_MAIN | QT_MAIN])
# One test executable per folder, each test case registered with CTest.
# OWN_MAIN: the sources define main(). QT_MAIN: the application's test main
# (app/qt_test_main.cpp: a GUI application, offscreen).
function(zelto_tests name)
  cmake_parse_arguments(ARG "NO_PCH;OWN_MAIN;QT_MAIN" "TIMEOUT" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  _zelto_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zelto_test_support GTest::gtest GTest::gmock)
  if(ARG_QT_MAIN)
    target_link_libraries(${name} PRIVATE zelto_qt_test_main)
  elseif(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    ZELTO_SAMPLES_DIR="${ZELTO_SAMPLES_DIR}"
    ZELTO_CR2_SAMPLE="${ZELTO_CR2_SAMPLE}"
    ZELTO_ARTEFACTS_DIR="${ZELTO_ARTEFACTS_DIR}")
  if(NOT ARG_NO_PCH)
    target_precompile_headers(${name} REUSE_FROM zelto_pch_tests)
  endif()
  _zelto_unity(${name})
  _zelto_moc_if_needed(${name})
  _zelto_test_optimization(${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  _zelto_discovered_tests_environment(${name} "${ARG_ENVIRONMENT}")
endfunction()

# The discovered tests get a property list only as its first entry when it is
# handed through gtest_discover_tests' PROPERTIES, so the whole ENVIRONMENT list
# is set by a file CTest reads after the discovered tests' own.
function(_zelto_discovered_tests_environment name environment)
  if(NOT environment)
    return()
  endif()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(GENERATE OUTPUT "${file}" CONTENT
"if(${name}_TESTS)
  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# zelto_bench(<name> SOURCES ... [DEPS ...]): built with the project, run by hand.
function(zelto_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  _zelto_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zelto_bench_support benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    ZELTO_SAMPLES_DIR="${ZELTO_SAMPLES_DIR}"
    ZELTO_CR2_SAMPLE="${ZELTO_CR2_SAMPLE}")
  # A benchmark of the application's views reads Qt's headers, the others the
  # engine's: each reuses the precompiled headers its libraries were built with.
  set(pch zelto_pch_engine)
  if(TARGET zelto_pch_qt)
    _zelto_links_qt(qt ${ARG_DEPS})
    if(qt)
      set(pch zelto_pch_qt)
    endif()
  endif()
  target_precompile_headers(${name} REUSE_FROM ${pch})
  if(ZELTO_BENCH_OPTIMIZATION)
    _zelto_optimization(${name} ${ZELTO_BENCH_OPTIMIZATION})
  endif()
endfunction()

# _zelto_links_qt(<out> <target>...): whether any of the targets links Qt
# Quick, directly or through the libraries it links.
function(_zelto_links_qt out)
  set(todo ${ARGN})
  set(seen "")
  while(todo)
    list(POP_FRONT todo t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(t STREQUAL "Qt6::Quick")
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${t} OR t IN_LIST seen OR t MATCHES "^Qt6::")
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND todo ${libs})
    endif()
  endwhile()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# zelto_embed_text(<target> SYMBOL <function> FILES ...)
# Compiles text files (shaders) into the target, regenerated whenever a file
# changes: `std::span<const zelto::EmbeddedText> zelto::<function>()` returns
# them by file name. The target declares the function in one of its headers.
function(zelto_embed_text target)
  cmake_parse_arguments(ARG "" "SYMBOL" "FILES" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_${ARG_SYMBOL}.cpp")
  set(abs_files "")
  foreach(f IN LISTS ARG_FILES)
    get_filename_component(a "${f}" ABSOLUTE)
    list(APPEND abs_files "${a}")
  endforeach()
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DSYMBOL=${ARG_SYMBOL}" "-DFILES=${abs_files}"
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake"
    DEPENDS ${abs_files} "${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake"
    COMMENT "Embedding text for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
