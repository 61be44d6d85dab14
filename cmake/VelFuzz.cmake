# Fuzz targets. Each parser of outside input has a fuzz entry in fuzz/<name>/
# with seeds and, where it helps, a dictionary:
#
#   vel_add_fuzzer(name SOURCES ... [DEPS ...] [DEFINITIONS ...] SEEDS dir [DICT file]
#                  [MAX_LEN n])
#
# With VEL_FUZZ (clang), `name` is a libFuzzer program; everything in that
# build is compiled with coverage feedback and AddressSanitizer + UBSan, so
# the code under test carries them, and build-time tools (which link the same
# libraries) link the sanitizer runtimes too. scripts/fuzz runs the targets
# listed in <build>/fuzz/targets.txt.
#
# Without it (any compiler), `name`_replay feeds the seeds once through the
# same entry with a small driver (fuzz/ReplayMain.cpp), registered as the
# unit test `name`_seeds, so every build, and the sanitizer stage of CI,
# replays them.

if(VEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VEL_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
  set_property(GLOBAL PROPERTY VEL_FUZZ_TARGETS "")
endif()

function(vel_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SEEDS;DICT;MAX_LEN" "SOURCES;DEPS;DEFINITIONS" ${ARGN})
  if(NOT ARG_SEEDS)
    message(FATAL_ERROR "vel_add_fuzzer(${name}): SEEDS folder missing")
  endif()
  get_filename_component(seeds ${ARG_SEEDS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "vel_add_fuzzer(${name}): no seeds folder ${seeds}")
  endif()
  set(dict "")
  if(ARG_DICT)
    get_filename_component(dict ${ARG_DICT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 4096)
  endif()

  if(VEL_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${VEL_WARNINGS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    set_property(GLOBAL APPEND PROPERTY VEL_FUZZ_TARGETS "${name}|$<TARGET_FILE:${name}>|${seeds}|${dict}|${ARG_MAX_LEN}")
  elseif(VEL_BUILD_TESTS)
    add_executable(${name}_replay ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_compile_options(${name}_replay PRIVATE ${VEL_WARNINGS})
    target_link_libraries(${name}_replay PRIVATE ${ARG_DEPS})
    target_compile_definitions(${name}_replay PRIVATE ${ARG_DEFINITIONS})
    add_test(NAME ${name}_seeds COMMAND ${name}_replay ${seeds})
    set(env "")
    if(VEL_SANITIZE MATCHES "address")
      set(env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
    endif()
    set_tests_properties(${name}_seeds PROPERTIES LABELS "unit;fuzz" TIMEOUT 300 ENVIRONMENT "${env}")
  endif()
endfunction()

# The list scripts/fuzz reads: name|program|seeds|dictionary|max_len.
function(vel_write_fuzz_targets)
  get_property(targets GLOBAL PROPERTY VEL_FUZZ_TARGETS)
  list(JOIN targets "\n" text)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz/targets.txt CONTENT "${text}\n")
endfunction()
if(VEL_FUZZ)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vel_write_fuzz_targets)
endif()
