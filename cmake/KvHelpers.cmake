# Shared build settings and the helpers every folder uses.

find_program(KV_CCACHE ccache)
if(KV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KV_CCACHE})
endif()

find_program(KV_LLD ld.lld)
if(KV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(KV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KV_FUZZ)
  # Undefined behaviour stops the run like a crash, and its input is kept.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

set(KV_WARNINGS -Wall -Wextra)

# kv_add_library(<name> [QT] SOURCES ... [LIBS ...])
# A static library of our own code, with warnings on and the source root on
# the include path (headers are included as "score/store.h").
function(kv_add_library name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# kv_add_test(<name> LABELS <folder> engine|ui [SHARDS n] [OWN_MAIN] SOURCES ... [LIBS ...])
# One GoogleTest executable, registered with CTest under the given labels:
# as one test, or with SHARDS n as n tests <name>_0 .. <name>_<n-1>, each
# running every n-th test case (GoogleTest sharding), so that ctest spreads a
# long program over the cores. Tests labelled ui get a main that creates the
# QApplication; with OWN_MAIN a source of the test brings its own main. Every
# test runs with the offscreen Qt platform and a private HOME, so tests never
# touch the user's settings or need a display.
function(kv_add_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "SHARDS" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # kv_test_support carries KV_SOURCE_DIR, KV_FIXTURE_DIR, KV_CORPUS_DIR and
  # KV_BUILD_DIR to every test.
  if(ARG_OWN_MAIN)
    set(main "")
  elseif("ui" IN_LIST ARG_LABELS)
    set(main kv_test_main_qt)
  else()
    set(main kv_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${main} kv_test_support GTest::gtest GTest::gmock)
  set(home ${PROJECT_BINARY_DIR}/test-home)
  set(environment "QT_QPA_PLATFORM=offscreen;OMP_THREAD_LIMIT=1;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_RUNTIME_DIR=${home}/run;TMPDIR=${home}/tmp")
  if(ARG_SHARDS AND ARG_SHARDS GREATER 1)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}_${shard} COMMAND ${name})
      set_tests_properties(${name}_${shard} PROPERTIES
        LABELS "${ARG_LABELS}"
        ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${environment}")
  endif()
endfunction()

# kv_add_bench(<name> SOURCES ... [LIBS ...])
function(kv_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kv_test_support benchmark::benchmark benchmark::benchmark_main)
endfunction()

include(GoogleTest)
