# Helpers shared by the subsystem folders.

# analyzer_library(NAME SOURCES... ) : a static library whose headers are
# included from the repository root ("trace/CTraPool.h").
function(analyzer_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
endfunction()

# analyzer_test(NAME SOURCES... LIBS lib...) : a GoogleTest executable run
# through CTest; the user interface runs offscreen.
function(analyzer_test name)
  if(NOT ANALYZER_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} testsupport GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_definitions(${name} PRIVATE
    ANALYZER_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ANALYZER_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${labels}"
    DISCOVERY_TIMEOUT 60)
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
