# qm_component_headers(TARGET SCOPE [DIR]): TARGET's include directory holds
# one entry, a link to its own source folder (DIR, the current one unless
# given), so "qm-x/foo.h" resolves only for qm-x itself and for whatever links
# it. A component sees the headers of its DEPS through their usage
# requirements and nothing else: an include that runs up the component order
# does not compile.
function(qm_component_headers target scope)
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARGC GREATER 2)
    set(dir "${ARGV2}")
  endif()
  get_filename_component(folder "${dir}" NAME)
  set(root "${CMAKE_BINARY_DIR}/include/${target}")
  file(MAKE_DIRECTORY "${root}")
  if(NOT IS_SYMLINK "${root}/${folder}")
    file(CREATE_LINK "${dir}" "${root}/${folder}" SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} "${root}")
endfunction()

# qm_component(NAME DEPS ...): one static library per component, built from
# every .cpp file in its directory (and its cmds/ folder), headers beside them.
function(qm_component name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    # Headers only, for now.
    add_library(${name} INTERFACE)
    qm_component_headers(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  qm_component_headers(${name} PUBLIC)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# qm_test_dir(NAME DEPS ...): one GoogleTest executable per tests/ folder.
function(qm_test_dir name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    QM_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
