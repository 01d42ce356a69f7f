# Helpers shared by the subsystem folders.

# analyzer_library(NAME SOURCES... ) : a static library whose headers are
# included from the repository root ("trace/CTraPool.h").
function(analyzer_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
endfunction()

# analyzer_test(NAME SOURCES... LIBS lib... [HANG_LIMITED suite... HANG_TIMEOUT s])
# : a GoogleTest executable run through CTest; the user interface runs
# offscreen. The suites named HANG_LIMITED (tests of deadlocks, which hang
# when they fail) run as a test of their own each, that fails after
# HANG_TIMEOUT seconds.
function(analyzer_test name)
  if(NOT ANALYZER_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "HANG_TIMEOUT" "LIBS;LABELS;HANG_LIMITED" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} testsupport GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  # The tests' own code is compiled unoptimised (the code under test keeps
  # its libraries' flags): optimising the expansions of the test macros
  # costs a fifth of the build and saves the tests nothing.
  target_compile_options(${name} PRIVATE -O0)
  target_compile_definitions(${name} PRIVATE
    ANALYZER_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ANALYZER_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  # Suites named ...OnXServer need an X server: they run through
  # tools/testsupport/on-xvfb (a test of their own), not offscreen.
  set(filter "-*OnXServer.*")
  if(NOT T_HANG_TIMEOUT)
    set(T_HANG_TIMEOUT 150)
  endif()
  foreach(suite ${T_HANG_LIMITED})
    string(APPEND filter ":${suite}.*")
    add_test(NAME ${suite} COMMAND ${name} --gtest_filter=${suite}.*)
    set_tests_properties(${suite} PROPERTIES TIMEOUT ${T_HANG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      LABELS "${labels}")
  endforeach()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "${filter}"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${labels}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# analyzer_german_locale_test(NAME TARGET FILTER) : the tests of TARGET that
# FILTER names run once more under a locale that writes a decimal comma and
# words the system's messages in German (de_DE.UTF-8), where what a user
# reads must not change. Skipped where the locale is not installed
# (scripts/install-deps makes it).
function(analyzer_german_locale_test name target filter)
  if(NOT TARGET ${target})
    return()
  endif()
  add_test(NAME ${name}
    COMMAND sh -c "locale -a | grep -qix 'de_DE.utf-\\?8' || exit 77; exec \"$0\" \"$1\""
      $<TARGET_FILE:${target}> --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS unit
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=de_DE.UTF-8;LC_ALL=")
endfunction()

# analyzer_folder_library(NAME DIR) : a library of every .cpp file in DIR
# (files appear as the code lands; CONFIGURE_DEPENDS re-globs on build).
function(analyzer_folder_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  analyzer_library(${name} ${sources})
endfunction()

# analyzer_folder_tests(NAME DIR LIBS ...) : one test executable of every
# .cpp file in DIR.
function(analyzer_folder_tests name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    analyzer_test(${name} ${sources} ${ARGN})
  endif()
endfunction()

# Build speed. The tests link many programs against the same large static
# libraries: mold (or lld) links them in a fraction of the time GNU ld
# takes. Used when present; ANALYZER_LINKER=default keeps the compiler's own.
set(ANALYZER_LINKER "auto" CACHE STRING "Linker: auto (mold, then lld), mold, lld or default")
if(NOT ANALYZER_LINKER STREQUAL "default")
  include(CheckLinkerFlag)
  set(analyzer_linkers ${ANALYZER_LINKER})
  if(ANALYZER_LINKER STREQUAL "auto")
    set(analyzer_linkers mold lld)
  endif()
  foreach(linker ${analyzer_linkers})
    find_program(ANALYZER_LD_${linker} NAMES ld.${linker})
    if(ANALYZER_LD_${linker})
      check_linker_flag(CXX -fuse-ld=${linker} ANALYZER_HAVE_LD_${linker})
      if(ANALYZER_HAVE_LD_${linker})
        add_link_options(-fuse-ld=${linker})
        break()
      endif()
    endif()
  endforeach()
endif()

# Unity builds: each library and test program compiles its sources in
# batches, so the Qt and GoogleTest headers are read once a batch instead of
# once a file. Files whose file-local names clash with a neighbour's are
# kept out of the batches (SKIP_UNITY_BUILD_INCLUSION beside their target).
option(ANALYZER_UNITY_BUILD "Compile each target's sources in batches" ON)
# Sources kept out of the batches by hand (paths from the repository root),
# for clashes that cmake/unity-clashes.py does not see.
# These use names that a "using namespace" of an earlier source in their
# batch makes ambiguous, or include Xlib, whose macros (None, Bool,
# Status) the other sources of a batch trip over.
set(ANALYZER_UNITY_SKIP legacy/dravo/tests/DravoMenuWalkTest.cpp legacy/dravo/tests/DravoRecordingFrameTest.cpp
  legacy/dravo/tests/FrameCommandsTest.cpp traceview/tests/CUsbTraceViewTest.cpp
  app/tests/KeyboardDelayOnXServerTest.cpp platform/ui/KeyboardSettings.cpp)
if(ANALYZER_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(ANALYZER_UNITY_BATCH_SIZE 16 CACHE STRING "Sources a unity batch holds")
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ANALYZER_UNITY_BATCH_SIZE})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # Once every folder is read: let cmake/unity-clashes.py name the sources
  # whose file-local names or macros would clash with a neighbour's, and
  # compile those on their own.
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL analyzer_unity_skips)
endif()

function(analyzer_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    analyzer_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(analyzer_unity_skips)
  analyzer_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(manifest "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE)
      string(APPEND manifest "${target}\t${source}\n")
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
      if(relative IN_LIST ANALYZER_UNITY_SKIP)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/unity-sources.txt "${manifest}")
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/unity-clashes.py
    INPUT_FILE ${PROJECT_BINARY_DIR}/unity-sources.txt
    OUTPUT_VARIABLE clashes RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake/unity-clashes.py failed; configure with -DANALYZER_UNITY_BUILD=OFF")
  endif()
  string(REPLACE "\n" ";" clashes "${clashes}")
  foreach(line ${clashes})
    if(line MATCHES "^([^\t]+)\t(.+)$")
      set_source_files_properties(${CMAKE_MATCH_2} TARGET_DIRECTORY ${CMAKE_MATCH_1}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
