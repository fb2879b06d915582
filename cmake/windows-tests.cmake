# The Windows leg of the tests. hotel.exe and the Windows build's own tests
# are cross-built with mingw-w64 in a build folder of their own, windows/
# inside this one, and run under wine:
#   windows.unit          the Windows build's own tests (tests/windows)
#   windows.golden        the end-to-end cases against hotel.exe, comparing
#                         with "\r\n" read as "\n"
#   windows.command_line  --help, --version, --hash-password and a bad argument
#   windows.password_exchange  a hashed password word made by the Linux
#                         program lets the password in at hotel.exe, and the
#                         other way round
#   windows.concurrency   several copies of hotel.exe at once on one folder,
#                         taking guests through their stays while others list
#   windows.folder_check  hotel.exe --check on the folders of the check table
#   windows.console       hotel.exe at a console: wine on a tmux pane, typed
#                         at and read from the screen
#   windows.held_file     each writing operation of hotel.exe where another
#                         program holds a data file as a spreadsheet does:
#                         refused before any change
#   windows.folder_states the table of folder states that Windows has (a
#                         folder in place of a data file, two data files that
#                         are one) against each writing operation of hotel.exe
#   windows.manual        the desk's MANUAL.txt names nothing that only Unix
#                         has and splits no word (needs no wine)
#   windows.planted_library  a bcrypt.dll beside hotel.exe or in its working
#                         folder is never loaded
# One wine session serves them all: windows.wine_start makes a fresh prefix
# and starts wineserver before them, windows.wine_stop ends it after them.

include(ExternalProject)
set(windows_build ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(windows_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${windows_build}
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DHOTEL_TESTS=ON
        -DHOTEL_WERROR=${HOTEL_WERROR}
    INSTALL_COMMAND ""
    # The outer build cannot see the sources' changes; the inner one can.
    BUILD_ALWAYS ON
)
set(windows_exe ${windows_build}/hotel.exe)
set(windows_unit_tests ${windows_build}/tests/windows/hotel_windows_tests.exe)
set(windows_planted_dll ${windows_build}/tests/windows/bcrypt.dll)

set(wine_environment
    WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
    WINEDEBUG=-all
    "WINEDLLOVERRIDES=winemenubuilder.exe,winedbg.exe,mscoree,mshtml=d")

add_test(NAME windows.wine_start COMMAND ${PROJECT_SOURCE_DIR}/tools/wine-session start)
add_test(NAME windows.wine_stop COMMAND ${PROJECT_SOURCE_DIR}/tools/wine-session stop)
add_test(NAME windows.unit COMMAND wine ${windows_unit_tests})
add_test(NAME windows.golden COMMAND hotel_tests --gtest_filter=cases/golden.*)
add_test(NAME windows.command_line
    COMMAND ${PROJECT_SOURCE_DIR}/tools/check-command-line wine ${windows_exe})
add_test(NAME windows.password_exchange
    COMMAND ${PROJECT_SOURCE_DIR}/tools/check-password-exchange $<TARGET_FILE:hotel> wine ${windows_exe})
add_test(NAME windows.concurrency
    COMMAND hotel_concurrency_tests --gtest_filter=desks.copies_take_guests_*)
add_test(NAME windows.console COMMAND hotel_windows_console_tests)
add_test(NAME windows.held_file
    COMMAND hotel_fault_tests --gtest_filter=folder_states.a_file_another_program_holds_*)
add_test(NAME windows.folder_states
    COMMAND hotel_fault_tests --gtest_filter=folder_states.each_writing_operation_*)
add_test(NAME windows.folder_check COMMAND hotel_tests --gtest_filter=folder_check.*)
add_test(NAME windows.manual
    COMMAND ${PROJECT_SOURCE_DIR}/tools/check-manual ${windows_build}/packaging/MANUAL.txt)
add_test(NAME windows.planted_library
    COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/planted_library_test.sh $<TARGET_FILE:hotel>
        ${windows_exe} ${windows_planted_dll})

set_tests_properties(windows.wine_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(windows.wine_stop PROPERTIES FIXTURES_CLEANUP wine)
set_tests_properties(windows.wine_start windows.wine_stop windows.unit windows.command_line
    windows.password_exchange windows.planted_library
    PROPERTIES ENVIRONMENT "${wine_environment}")
set_tests_properties(windows.unit windows.golden windows.command_line windows.password_exchange
    windows.concurrency windows.console windows.folder_check windows.held_file
    windows.folder_states windows.planted_library PROPERTIES
    FIXTURES_REQUIRED wine
    TIMEOUT 600)
set_tests_properties(windows.golden PROPERTIES
    ENVIRONMENT
        "${wine_environment};HOTEL_TEST_BINARY=${windows_exe};HOTEL_TEST_WRAPPER=wine;HOTEL_TEST_CRLF=1"
    # A filter that matches no case would pass without running anything.
    FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
# Wine starts a copy in about 60 ms, three times the test build's time.
set_tests_properties(windows.concurrency PROPERTIES
    ENVIRONMENT
        "${wine_environment};HOTEL_TEST_BINARY=${windows_exe};HOTEL_TEST_WRAPPER=wine;HOTEL_TEST_CRLF=1;HOTEL_TEST_STAYS=60"
    FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
set_tests_properties(windows.folder_check PROPERTIES
    ENVIRONMENT "${wine_environment};HOTEL_TEST_BINARY=${windows_exe};HOTEL_TEST_WRAPPER=wine"
    FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
# A skip would pass without showing anything.
set_tests_properties(windows.held_file PROPERTIES
    ENVIRONMENT
        "${wine_environment};HOTEL_TEST_BINARY=${windows_exe};HOTEL_TEST_WRAPPER=wine;HOTEL_TEST_HOLDER=${windows_build}/tests/windows/hold_file.exe"
    FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests;\\[  SKIPPED \\]")
set_tests_properties(windows.folder_states PROPERTIES
    ENVIRONMENT "${wine_environment};HOTEL_TEST_BINARY=${windows_exe};HOTEL_TEST_WRAPPER=wine"
    FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
set_tests_properties(windows.console PROPERTIES
    ENVIRONMENT "${wine_environment};HOTEL_TEST_BINARY=${windows_exe}"
    FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
