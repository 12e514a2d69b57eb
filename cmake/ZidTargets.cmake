# Helpers shared by every folder of the build.
#
#   zid_library(<target> [DEPS <targets/libs>...] [SOURCES <extra>...])
#       A static library of every .cpp in the calling folder (and SOURCES).
#       Headers are included from the project root: #include "astro/horoscope.h".
#
#   zid_test(<target> LABEL <area> [DEPS ...] [SOURCES ...])
#       A GoogleTest executable of every .cpp in the calling folder (or SOURCES
#       when given); each test case becomes a CTest test labelled <area> and
#       runs headless (Qt offscreen), in a scratch folder of its own. It links
#       the shared support of tests/support (main, temporary folders, child
#       processes, file faults).
#
#   zid_benchmark(<name> [DEPS ...] SOURCES ...)
#       A Google Benchmark executable bench_<name> in build/bench.

find_package(GTest REQUIRED)
include(GoogleTest)

# -DZID_SANITIZE=ON: every target built with AddressSanitizer and
# UndefinedBehaviorSanitizer (make test-sanitize keeps it in a folder of its own).
option(ZID_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# -DZID_FUZZ=ON (clang): everything instrumented for libFuzzer as well.
if(ZID_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
  set(ZID_SANITIZE ON CACHE BOOL "" FORCE)
endif()
# Costly invariant checks of the engine (dbengine/core/invariants.h) in
# debug and sanitizer builds.
if(ZID_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_definitions(ZID_COSTLY_CHECKS=1)
endif()
if(ZID_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # The instrumentation misleads GCC's flow analysis into false alarms in the
  # standard library (std::function, std::regex) and in plain loops.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>
                      $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow>)
  add_link_options(-fsanitize=address,undefined)
endif()

# The engine's suites: the layers that read files and wire input. Every test
# executable of one of these labels joins the target engine_tests; the label
# pattern for ctest -L is written to engine-labels.txt in the build folder.
set(ZID_ENGINE_LABELS platform dbcore expr tables components sql server)
add_custom_target(engine_tests)
list(JOIN ZID_ENGINE_LABELS "|" _zid_engine_pattern)
file(WRITE ${CMAKE_BINARY_DIR}/engine-labels.txt "^(${_zid_engine_pattern})$")

function(zid_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${srcs} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

function(zid_test target)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "DEPS;SOURCES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1500)
  endif()
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "zid_test(${target}) needs a LABEL")
  endif()
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${target} ${srcs})
  if(ARG_LABEL IN_LIST ZID_ENGINE_LABELS)
    add_dependencies(engine_tests ${target})
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} zid_test_support GTest::gtest GTest::gmock)
  # The tests' own code is mostly assertions: compiled lightly, the libraries they test keep their flags.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
  target_compile_definitions(${target} PRIVATE
    ZID_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZID_PROGRAM_DIR="${ZID_PROGRAM_DIR}")
  set(work ${CMAKE_BINARY_DIR}/testwork/${target})
  file(MAKE_DIRECTORY ${work})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${work}
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

function(zid_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(bench_${name} ${ARG_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
