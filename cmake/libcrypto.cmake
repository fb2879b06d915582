# OpenSSL's libcrypto, which the program checks hashed password words with.
# It is loaded at run time, the first time a hashed word is checked or made,
# not linked: linked, it would cost every start of the program about a
# millisecond and 1.7 MiB, also the many runs that never read a hashed word.
# The build needs its headers and the name the system loads it by.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
if(OPENSSL_VERSION VERSION_GREATER_EQUAL 3)
    string(REGEX MATCH "^[0-9]+" hotel_libcrypto_abi "${OPENSSL_VERSION}")
else()
    string(REGEX MATCH "^[0-9]+\\.[0-9]+" hotel_libcrypto_abi "${OPENSSL_VERSION}")
endif()
set(HOTEL_LIBCRYPTO_SONAME "libcrypto.so.${hotel_libcrypto_abi}")

# Gives `target` what it needs to load libcrypto.
function(hotel_use_libcrypto target)
    target_include_directories(${target} PRIVATE ${OPENSSL_INCLUDE_DIR})
    target_compile_definitions(${target} PRIVATE HOTEL_LIBCRYPTO="${HOTEL_LIBCRYPTO_SONAME}")
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
