# One helper registers every unit test binary, so they all build and run the
# same way: name_test.cpp files beside the code, one binary per folder.
include(GoogleTest)
if(CMAKE_CROSSCOMPILING)
    # The cross build compiles Debian's GoogleTest sources with the cross
    # compiler: no prebuilt library for Windows comes from anywhere else.
    if(PELLOMAR_TESTS AND NOT TARGET gtest)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
        # Its own GTest::gtest, GTest::gtest_main and GTest::gmock come with it.
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    endif()
else()
    find_package(GTest REQUIRED)
endif()

function(pellomar_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS")
    if(NOT PELLOMAR_TESTS)
        return()
    endif()
    # A GUI test binary draws on a screen of its own (tests/support/own_screen.h):
    # its main starts one before the tests run.
    if("gui" IN_LIST ARG_LABELS)
        set(main_sources ${PROJECT_SOURCE_DIR}/tests/support/gui_main.cpp
            ${PROJECT_SOURCE_DIR}/tests/support/own_screen.cpp)
        set(main_lib "")
    else()
        set(main_sources "")
        set(main_lib GTest::gtest_main)
    endif()
    add_executable(${name} ${ARG_SOURCES} ${main_sources})
    # gtest's EXPECT macros expand to if/else; a bare `if (x) EXPECT_...` is fine.
    target_compile_options(${name} PRIVATE -Wno-dangling-else)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} pellomar_test_support GTest::gtest ${main_lib}
        Threads::Threads)
    # LABELS: e.g. "gui" for tests that need a display (scripts/test runs
    # them under Xvfb).
    # RESOURCE_LOCK: tests that change what the whole machine sees (mounting
    # volumes, which every process's drive table reads) run one at a time.
    # A hung test fails instead of holding the whole run: the slowest take
    # about two minutes under ThreadSanitizer.
    set(properties TIMEOUT 600)
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    if(ARG_RESOURCE_LOCK)
        list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
    endif()
    # Under Wine the list is read when the tests run, not at every link.
    if(CMAKE_CROSSCOMPILING)
        set(discovery DISCOVERY_MODE PRE_TEST)
    else()
        set(discovery "")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${discovery} PROPERTIES ${properties})
endfunction()
