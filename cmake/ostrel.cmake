# Precompiled headers. nlohmann's header and GoogleTest's are included by most sources and are
# among the slowest to parse, so each is compiled once per build tree and reused by every module
# and every test executable (REUSE_FROM needs the same compile flags, which is why the two hosts
# below take the same options as the targets that reuse them).
option(OSTREL_PCH "Precompile nlohmann-json for the modules and GoogleTest for the tests" ON)

set(OSTREL_WARNINGS -Wall -Wextra)

if(OSTREL_PCH)
  set(_ostrel_pch_dir ${CMAKE_BINARY_DIR}/pch)
  # Written only when its text changes, so that configuring again rebuilds nothing.
  file(CONFIGURE OUTPUT ${_ostrel_pch_dir}/empty.cpp
       CONTENT "// The host of a precompiled header: no code of its own.\n")

  add_library(ostrel_pch_json OBJECT ${_ostrel_pch_dir}/empty.cpp)
  target_compile_options(ostrel_pch_json PRIVATE ${OSTREL_WARNINGS})
  target_link_libraries(ostrel_pch_json PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(ostrel_pch_json PRIVATE <nlohmann/json.hpp>)

  add_library(ostrel_pch_gtest OBJECT ${_ostrel_pch_dir}/empty.cpp)
  target_compile_options(ostrel_pch_gtest PRIVATE ${OSTREL_WARNINGS})
  target_link_libraries(ostrel_pch_gtest PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(ostrel_pch_gtest PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endif()

# ostrel_reuse_pch(TARGET HOST): TARGET compiles with HOST's precompiled header (json or gtest).
function(ostrel_reuse_pch target host)
  if(OSTREL_PCH)
    target_precompile_headers(${target} REUSE_FROM ostrel_pch_${host})
  endif()
endfunction()

# ostrel_static_form(TARGET ARCHIVE_TARGET)
#   A target with the property OSTREL_STATIC_FORMS (the runtime's executable) links ARCHIVE_TARGET
#   wherever a module depends on the shared library TARGET; every other target, and the modules'
#   own compiles (TARGET's headers and definitions), still use TARGET.
function(ostrel_static_form target archive)
  string(MAKE_C_IDENTIFIER "${target}" key)
  set_property(GLOBAL PROPERTY OSTREL_STATIC_FORM_${key} ${archive})
endfunction()

# _ostrel_linked(OUT dep...): the dependencies as a module links them, with each one that has a
# static form chosen by the linking target's OSTREL_STATIC_FORMS.
function(_ostrel_linked out)
  set(linked)
  set(wants_static "$<BOOL:$<TARGET_PROPERTY:OSTREL_STATIC_FORMS>>")
  foreach(dep ${ARGN})
    string(MAKE_C_IDENTIFIER "${dep}" key)
    get_property(archive GLOBAL PROPERTY OSTREL_STATIC_FORM_${key})
    if(archive)
      list(APPEND linked "$<IF:${wants_static},${archive},${dep}>")
    else()
      list(APPEND linked ${dep})
    endif()
  endforeach()
  set(${out} ${linked} PARENT_SCOPE)
endfunction()

# ostrel_module(NAME [DEPS target...] [EXCLUDE file...])
#   One static library per folder under src/: every .cpp of the folder (not its sub-folders) is a
#   source (a sub-folder with its own CMakeLists.txt is a module of its own), the src/ root is the include root, so headers are included as "models/app_error.hpp".
#   EXCLUDE names sources of the folder that are not part of the library (the process entry's main.cpp).
#   Every module is listed in the global property OSTREL_MODULES, which the composition root links.
function(ostrel_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY OSTREL_MODULES ostrel_${name})
  _ostrel_linked(deps ${ARG_DEPS})
  if(NOT sources)
    # A folder with headers only (or not written yet) still gives dependents its include root.
    add_library(ostrel_${name} INTERFACE)
    target_include_directories(ostrel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(ostrel_${name} INTERFACE ${deps})
    return()
  endif()
  add_library(ostrel_${name} STATIC ${sources})
  target_include_directories(ostrel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(ostrel_${name} PRIVATE ${OSTREL_WARNINGS})
  target_link_libraries(ostrel_${name} PUBLIC ${deps})
  ostrel_reuse_pch(ostrel_${name} json)
endfunction()

# ostrel_test(NAME [LABELS label...] [DEPS target...] [TIMEOUT seconds])
#   One GoogleTest executable per test folder: every *_test.cpp of the folder. Each test case
#   becomes a CTest test (gtest_discover_tests), labelled "unit" unless LABELS names another one;
#   TIMEOUT gives each case its own limit in place of the one ctest is run with.
#   Parameterised cases are named by their index, not by their printed value: a value printed as
#   bytes (an address, say) would give the test another name on every run.
function(ostrel_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_test ${sources})
  target_compile_options(${name}_test PRIVATE ${OSTREL_WARNINGS})
  target_link_libraries(${name}_test PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  ostrel_reuse_pch(${name}_test gtest)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  # The discovered tests take their properties as a flat list, so a second label would be read as
  # a property name and silently dropped.
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "ostrel_test(${name}): give one label, not ${ARG_LABELS}")
  endif()
  set(timeout)
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}_test
    NO_PRETTY_VALUES
    PROPERTIES LABELS "${ARG_LABELS}" ${timeout}
    DISCOVERY_TIMEOUT 60)
endfunction()

# ostrel_subdirs(): adds every sub-folder of the current folder that has a CMakeLists.txt.
macro(ostrel_subdirs)
  file(GLOB _ostrel_children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_ostrel_child ${_ostrel_children})
    if(IS_DIRECTORY ${_ostrel_child} AND EXISTS ${_ostrel_child}/CMakeLists.txt)
      add_subdirectory(${_ostrel_child})
    endif()
  endforeach()
endmacro()
