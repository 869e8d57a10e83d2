# One static library per module: zandrel_<name> from src/<name>/**/*.cpp, with the
# modules it names as public dependencies. Sources are globbed so adding a file needs
# no edit here.
function(zandrel_add_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(zandrel_${name} STATIC ${sources})
    target_include_directories(zandrel_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(zandrel_${name} PUBLIC ${ARG_DEPS})
    zandrel_set_warnings(zandrel_${name})
  else()
    # A module that so far holds only declarations.
    add_library(zandrel_${name} INTERFACE)
    target_include_directories(zandrel_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(zandrel_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest binary per module from tests/<name>/*.cpp, registered with ctest.
# LABEL is the ctest label of every test in it (unit, cli, server, slow).
function(zandrel_add_tests name)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target zandrel_${name}_tests)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    ZANDREL_BINARY_DIR="${CMAKE_BINARY_DIR}/bin"
    ZANDREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  zandrel_set_warnings(${target})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  gtest_discover_tests(${target} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60)
endfunction()
