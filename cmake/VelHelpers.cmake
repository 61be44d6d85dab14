# Project-wide build helpers: one call per library, program, test or benchmark,
# so that warnings, sanitizers and include paths are set in one place.

include(VelLayering)
include(VelFuzz)

set(VEL_WARNINGS -Wall -Wextra -Wshadow -Wno-unused-parameter)
if(VEL_WERROR)
  list(APPEND VEL_WARNINGS -Werror)
endif()

if(VEL_SANITIZE)
  add_compile_options(-fsanitize=${VEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${VEL_SANITIZE})
endif()

# Published headers. Every library publishes its headers through a folder of
# its own under the build tree, include/<library>/, that holds links to them
# at their repository paths (include/vel_base/platform/base/Strings.h), so
# headers are included as "platform/base/Strings.h" everywhere, and only by
# code that links the library: including a header of a library one does not
# link fails to compile. The repository root itself is on no include path.
#
#   - A folder with one library publishes every header in the folder.
#   - A folder with several libraries (evidence/core, talk, ...) gives each
#     library a HEADERS list (which may be empty): the library publishes the
#     header beside each of its sources (X.h beside X.cpp) and the headers
#     listed, which are its header-only ones. Add a source and its header
#     follows it.
function(vel_publish_headers name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if("HEADERS" IN_LIST ARGN)
    set(headers ${ARG_HEADERS})
    foreach(src IN LISTS ARG_SOURCES)
      if(IS_ABSOLUTE "${src}")
        continue()
      endif()
      string(REGEX REPLACE "\\.(cpp|cc|c)$" ".h" header "${src}")
      if(NOT header STREQUAL src AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        list(APPEND headers ${header})
      endif()
    endforeach()
  else()
    file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  endif()
  # Links of a header that moved to another library must not linger.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${rel})
  foreach(header IN LISTS headers)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${name}: no header ${CMAKE_CURRENT_SOURCE_DIR}/${header}")
    endif()
    get_filename_component(sub ${header} DIRECTORY)
    if(sub)
      file(MAKE_DIRECTORY ${root}/${rel}/${sub})
    endif()
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${rel}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${name} PUBLIC ${root})
endfunction()

# vel_add_library(name [SHARED|PROCESS_WIDE|STATIC] SOURCES ... [HEADERS ...]
#                 [DEPS ...] [PRIVATE_DEPS ...])
# DEPS are public (their headers are the library's callers' too), PRIVATE_DEPS
# are not. HEADERS: see vel_publish_headers.
# SHARED: a module with hidden symbols that exports only what it marks.
# PROCESS_WIDE: a shared library whose every symbol is visible, for the
# layers that must exist once per process whichever modules a host loads
# (their state: the window system's queues and handles, the clock, the
# drawing engine). A deliverable built with hidden symbols and
# --exclude-libs links them as they are and so shares the host's copy.
function(vel_add_library name)
  cmake_parse_arguments(ARG "SHARED;PROCESS_WIDE;STATIC" "" "SOURCES;HEADERS;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_PROCESS_WIDE)
    add_library(${name} SHARED ${ARG_SOURCES})
    # Calls inside the library bind to its own functions (nothing replaces
    # them at run time), so they stay as cheap as in a static library.
    target_compile_options(${name} PRIVATE -fno-semantic-interposition)
  elseif(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_compile_options(${name} PRIVATE ${VEL_WARNINGS})
  if("HEADERS" IN_LIST ARGN)
    vel_publish_headers(${name} SOURCES ${ARG_SOURCES} HEADERS ${ARG_HEADERS})
  else()
    vel_publish_headers(${name})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# vel_add_program(name SOURCES ... [DEPS ...])
function(vel_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# vel_add_test(name SOURCES ... [DEPS ...] [LABELS unit|integration|gui] [TIMEOUT s])
# One GoogleTest executable registered as one CTest test; each test runs in a
# fresh sandbox folder given through VEL_TEST_SANDBOX by the test fixture.
function(vel_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vel_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set(test_env "VEL_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;VEL_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(VEL_SANITIZE MATCHES "address")
    # System libraries' process-lifetime caches are not this project's leaks.
    list(APPEND test_env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${test_env}")
endfunction()

# vel_add_bench(name SOURCES ... [DEPS ...]); benchmarks never run as tests.
# Besides the libraries they link, benchmarks reach their shared helpers as
# "bench/support/..." and test helpers as "tests/..." (or "support/...").
function(vel_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set(links ${PROJECT_BINARY_DIR}/include/vel_bench)
  if(NOT EXISTS ${links}/bench)
    file(MAKE_DIRECTORY ${links})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/bench ${links}/bench SYMBOLIC)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/tests ${links}/tests SYMBOLIC)
  endif()
  target_include_directories(${name} PRIVATE ${links} ${PROJECT_SOURCE_DIR}/tests)
endfunction()
