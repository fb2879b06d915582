# Checks that the compiler refuses code that drops the result of a console
# call saying whether something worked (tests/console/dropped_results.cpp).
#   cmake -DCXX=compiler -DSOURCE_DIR=project -P dropped_results.cmake
set(source ${SOURCE_DIR}/tests/console/dropped_results.cpp)
foreach(case RANGE 0 4)
    execute_process(
        COMMAND ${CXX} -std=c++20 -fsyntax-only -Werror=unused-result -I${SOURCE_DIR}/src
            -DCASE=${case} ${source}
        RESULT_VARIABLE status
        ERROR_VARIABLE messages)
    if(case EQUAL 0)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "the code that drops nothing does not compile:\n${messages}")
        endif()
    elseif(status EQUAL 0 OR NOT messages MATCHES "ignoring return value")
        message(FATAL_ERROR "case ${case}: a dropped result is taken without complaint\n${messages}")
    endif()
endforeach()
