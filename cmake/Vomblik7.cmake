# Build conventions shared by every folder.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 reports impossible overlaps inside std::string at -O2/-O3 (false positives).
  add_compile_options(-Wno-restrict)
endif()
if(VOMBLIK7_WERROR)
  add_compile_options(-Werror)
endif()

if(VOMBLIK7_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VOMBLIK7_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VOMBLIK7_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VOMBLIK7_SANITIZE must be empty, 'address' or 'thread'")
endif()

if(VOMBLIK7_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (CXX=clang++)")
  endif()
  # Edge coverage without comparison tracing: every integer comparison
  # calling into libFuzzer took 35-60 % of each target's time, mostly on
  # index arithmetic. Side by side for 40 s, every target ran 1.3-3.2 times
  # the inputs without it and reached as much coverage or more (the library
  # functions' string and memory comparisons are still traced).
  if(VOMBLIK7_SANITIZE STREQUAL "")
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-coverage=trace-cmp)
    add_link_options(-fsanitize=address,undefined)
  elseif(VOMBLIK7_SANITIZE STREQUAL "address")
    # Coverage for the fuzz targets; in the test programs the sanitizer
    # runtime's own empty coverage callbacks take it.
    add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp)
  else()
    message(FATAL_ERROR "The fuzz targets go with VOMBLIK7_SANITIZE=address or alone")
  endif()
endif()

# vk_library(<target> [QT] [DEPS <targets>...])
# A static library of every .cpp in the calling folder (not its subfolders).
# Libraries marked QT are skipped when Qt is switched off.
function(vk_library target)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  if(ARG_QT AND NOT VOMBLIK7_WITH_QT)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)  # a folder with headers only so far
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_link_libraries(${target} PUBLIC Qt6::Widgets)
  endif()
endfunction()

# Libraries that start threads of the serial engine (the dispatcher's event,
# dispatch and writer threads). A folder whose tests name one in their DEPS
# tests the engine or opens ports: its tests are thread tests. A folder that
# reaches the engine only through another library (the terminal's, which
# binds to a port) names its tests that open ports in THREADED, so the TSan
# build does not rebuild every emulator and buffer test for nothing.
set(VK_ENGINE_LIBRARIES vk_dispatcher)

# vk_tests(DEPS <targets>... [THREADED <tests>...])
# Every *_test.cpp in the calling folder becomes one GoogleTest program; every
# *_qtest.cpp one QtTest program run on the offscreen platform. A GoogleTest
# program is labelled "thread" (and also runs under TSan) when its DEPS name
# the serial engine (see VK_ENGINE_LIBRARIES) or THREADED names it (a test
# that opens ports through another library, or starts threads of its own);
# the others are labelled "unit". A QtTest program is labelled "qt", and
# "thread" as well when its DEPS name the engine.
function(vk_tests)
  cmake_parse_arguments(ARG "" "" "DEPS;THREADED" ${ARGN})
  if(NOT VOMBLIK7_TESTS)
    return()
  endif()
  set(links_engine FALSE)
  foreach(dep ${ARG_DEPS})
    if(dep IN_LIST VK_ENGINE_LIBRARIES)
      set(links_engine TRUE)
    endif()
  endforeach()
  file(GLOB gtests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${gtests})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    vk_test_definitions(${name})
    vk_test_compile_options(${name})
    # One label only: a list would be flattened into the property list.
    set(label unit)
    if(links_engine OR name IN_LIST ARG_THREADED)
      set(label thread)
      set_property(GLOBAL APPEND PROPERTY VK_THREAD_TESTS ${name})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${label} TIMEOUT 300)
  endforeach()
  if(VOMBLIK7_WITH_QT)
    file(GLOB qtests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_qtest.cpp)
    foreach(src ${qtests})
      get_filename_component(name ${src} NAME_WE)
      add_executable(${name} ${src})
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
      target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Widgets Qt6::Test Threads::Threads)
      vk_test_definitions(${name})
      vk_test_compile_options(${name})
      add_test(NAME ${name} COMMAND ${name})
      set(labels qt)
      if(links_engine OR name IN_LIST ARG_THREADED)
        list(APPEND labels thread)
        set_property(GLOBAL APPEND PROPERTY VK_THREAD_TESTS ${name})
      endif()
      set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endforeach()
  endif()
  foreach(name ${ARG_THREADED})
    if(NOT TARGET ${name} AND NOT (name MATCHES "_qtest$" AND NOT VOMBLIK7_WITH_QT))
      message(FATAL_ERROR "THREADED names ${name}, which is no test in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
  endforeach()
endfunction()

# Paths a test may need: the built programs, the source tree, the generated tables.
function(vk_test_definitions target)
  target_compile_definitions(${target} PRIVATE
    VK_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    VK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VK_RESOURCE_DIR="${VK_RESOURCE_DIR}")
endfunction()

# In the sanitizer builds a test program's own code is compiled without
# optimisation: its long test bodies, full of assertion macros, then compile
# in about 40 % of the time, which is most of the test run's build. The code
# under test keeps the build's level, and the sanitizers check both alike.
# Coverage for the fuzz targets is left out of the test programs: nothing
# reads it there, and it costs a sixth of their compile time. In the TSan
# build each test program carries the suppressions for Qt's own threads.
function(vk_test_compile_options target)
  if(NOT VOMBLIK7_SANITIZE STREQUAL "")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(VOMBLIK7_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  if(VOMBLIK7_SANITIZE STREQUAL "thread")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/tsan_suppressions.cpp)
  endif()
endfunction()

# vk_fuzzer(<target> <source> DEPS <targets>...): a libFuzzer program, built only in the fuzz build.
function(vk_fuzzer target source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT VOMBLIK7_FUZZ)
    return()
  endif()
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  vk_test_definitions(${target})
endfunction()

# The programs a user runs, installed to bin/ with a manual page each.
set(VK_PROGRAMS vomblik7 vomblik7-batch portcat termreplay zev3sim)

# vk_built_programs(<var>): those of VK_PROGRAMS this build makes (a program
# is left out while its folder is missing or its toolkit is switched off).
# Call it after the folders that define programs.
function(vk_built_programs var)
  set(built)
  foreach(program ${VK_PROGRAMS})
    if(TARGET ${program})
      list(APPEND built ${program})
    endif()
  endforeach()
  set(${var} ${built} PARENT_SCOPE)
endfunction()
