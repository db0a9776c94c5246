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
  if(NOT sources)
    # A folder with headers only (or not written yet) still gives dependents its include root.
    add_library(ostrel_${name} INTERFACE)
    target_include_directories(ostrel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(ostrel_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(ostrel_${name} STATIC ${sources})
  target_include_directories(ostrel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(ostrel_${name} PRIVATE -Wall -Wextra)
  target_link_libraries(ostrel_${name} PUBLIC ${ARG_DEPS})
endfunction()

# ostrel_test(NAME [LABELS label...] [DEPS target...])
#   One GoogleTest executable per test folder: every *_test.cpp of the folder. Each test case
#   becomes a CTest test (gtest_discover_tests), labelled "unit" unless LABELS says otherwise.
function(ostrel_test name)
  cmake_parse_arguments(ARG "" "" "LABELS;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_test ${sources})
  target_compile_options(${name}_test PRIVATE -Wall -Wextra)
  target_link_libraries(${name}_test PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}_test
    PROPERTIES LABELS "${ARG_LABELS}"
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
