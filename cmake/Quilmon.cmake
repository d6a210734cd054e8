# Flags shared by every target of the project.
add_library(quilmon_flags INTERFACE)
target_compile_options(quilmon_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast> $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
  # Float results must match the 32/64-bit rules bit for bit.
  -ffp-contract=off -fno-fast-math)
# The public headers use C++20: a project that links our libraries compiles with it too.
target_compile_features(quilmon_flags INTERFACE cxx_std_20)
target_include_directories(quilmon_flags INTERFACE
  ${PROJECT_SOURCE_DIR}/src)
find_package(Threads REQUIRED)
target_link_libraries(quilmon_flags INTERFACE Threads::Threads)
if(QUILMON_WERROR)
  target_compile_options(quilmon_flags INTERFACE -Werror)
endif()
if(QUILMON_SANITIZE)
  target_compile_options(quilmon_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quilmon_flags INTERFACE -fsanitize=address,undefined)
endif()
if(QUILMON_TSAN)
  target_compile_options(quilmon_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quilmon_flags INTERFACE -fsanitize=thread)
endif()

# quilmon_package(NAME SOURCES ... [DEPS ...]): one package = one static library.
function(quilmon_package name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${P_SOURCES})
  target_link_libraries(${name} PUBLIC quilmon_flags ${P_DEPS})
endfunction()

# quilmon_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s]): one GoogleTest program.
function(quilmon_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE quilmon_flags ${T_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    QUILMON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUILMON_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()

# quilmon_bench(NAME SOURCES ... [DEPS ...]): one Google Benchmark program.
function(quilmon_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE quilmon_flags ${B_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_compile_definitions(${name} PRIVATE
    QUILMON_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
endfunction()
