# Test programs. Linking is a large share of a build, so the tests of one folder that carry the
# same labels share one program (tests_<folder>[_<label>]): each pollara_add_test call is an
# object library named NAME (so add_dependencies(NAME ...) and target_link_libraries(NAME ...)
# work on it as on a program), and the folder's program links the objects of all its calls.
# ctest names stay "Suite.Case", each test runs in a process of its own, and a program's labels
# go to all of its tests: `ctest -L thread` still selects exactly the threaded ones.
#
# pollara_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])

# The test code itself is compiled without optimisation (the code it tests keeps the build's
# flags): optimising GoogleTest's expansions costs a third of a test file's compile and buys
# nothing. Its one precompiled GoogleTest + Qt header is made with the same flags.
set(POLLARA_TEST_FLAGS $<IF:$<CXX_COMPILER_ID:MSVC>,/Od,-O0>)

# One precompiled GoogleTest + Qt header for every test source.
file(WRITE ${CMAKE_BINARY_DIR}/pollara_test_pch.cpp "// precompiled headers of the tests\n")
add_library(pollara_test_pch OBJECT ${CMAKE_BINARY_DIR}/pollara_test_pch.cpp)
target_link_libraries(pollara_test_pch PUBLIC GTest::gtest Qt6::Core)
target_precompile_headers(pollara_test_pch PRIVATE <gtest/gtest.h> ${POLLARA_QT_PCH_HEADERS})
set_target_properties(pollara_test_pch PROPERTIES AUTOMOC OFF)

# The programs with the label "thread", which the ThreadSanitizer build builds alone.
add_custom_target(thread_tests)

function(pollara_test_compile_setup target)
  target_compile_options(${target} PRIVATE ${POLLARA_TEST_FLAGS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE POLLARA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                               POLLARA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endfunction()
pollara_test_compile_setup(pollara_test_pch)

function(pollara_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_library(${T_NAME} OBJECT ${T_SOURCES})
  target_link_libraries(${T_NAME} PUBLIC ${T_LIBS} GTest::gtest)
  # moc runs (and its output is compiled) only for tests that declare a QObject class of their
  # own, in a source of the call or a header of its folder or of tests/support.
  file(GLOB headers ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_SOURCE_DIR}/tests/support/*.h)
  set(declares_qobject OFF)
  foreach(file ${T_SOURCES} ${headers})
    get_filename_component(file ${file} ABSOLUTE)
    file(STRINGS ${file} qobject REGEX "Q_OBJECT")
    if(qobject)
      set(declares_qobject ON)
    endif()
  endforeach()
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ${declares_qobject})
  pollara_test_compile_setup(${T_NAME})
  target_precompile_headers(${T_NAME} REUSE_FROM pollara_test_pch)

  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(labels ${T_LABELS})
  list(SORT labels)
  string(JOIN _ program tests_${folder} ${labels})
  if(NOT TARGET ${program})
    add_executable(${program})
    target_link_libraries(${program} PRIVATE GTest::gtest_main)
    # The program only links its calls' objects: nothing of its own for moc.
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                                AUTOMOC OFF)
    set(test_properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    if(labels)
      list(APPEND test_properties LABELS "${labels}")
    endif()
    gtest_discover_tests(${program} DISCOVERY_TIMEOUT 60 PROPERTIES ${test_properties})
    if("thread" IN_LIST labels)
      add_dependencies(thread_tests ${program})
    endif()
  endif()
  target_link_libraries(${program} PRIVATE ${T_NAME})
  # An object library among LIBS (pollara-cli's commands) hands its usage requirements on, but
  # not its objects: the program takes them itself, once.
  foreach(lib ${T_LIBS})
    if(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
      get_property(taken TARGET ${program} PROPERTY POLLARA_OBJECT_LIBS)
      if(type STREQUAL "OBJECT_LIBRARY" AND NOT lib IN_LIST taken)
        target_sources(${program} PRIVATE $<TARGET_OBJECTS:${lib}>)
        set_property(TARGET ${program} APPEND PROPERTY POLLARA_OBJECT_LIBS ${lib})
      endif()
    endif()
  endforeach()
endfunction()
