# What is installed beside the program, and the packages built from it:
#   Linux:    the program, its manual page and its documents under the
#             prefix; `cpack -G DEB` packs them (make package)
#   Windows:  hotel.exe with README.txt, MANUAL.txt and LICENSE.txt in one
#             folder; `cpack -G ZIP` packs them (make windows-package)
# The version is the project's. The latest entry of packaging/changelog
# must name it, and its date dates the manual page.

set(hotel_contact "The hotel maintainers <maintainers@users.noreply.c-seed-1fb93eae.example>")
set(generated ${PROJECT_BINARY_DIR}/packaging)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/LICENSE)

# The latest changelog entry: "hotel (VERSION) ..." and its trailer
# " -- NAME <MAIL>  Wed, 23 Dec 2026 12:00:00 +0000".
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^hotel \\(([^)]+)\\) ")
    message(FATAL_ERROR "packaging/changelog: the first line is not 'hotel (VERSION) ...'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog: the latest entry is for ${CMAKE_MATCH_1}, "
        "but the project version is ${PROJECT_VERSION}; add an entry for it (README.md, Releases)")
endif()
if(NOT changelog_trailer MATCHES ", [0-9]+ ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "packaging/changelog: the latest entry has no dated ' -- ' line")
endif()
set(months Jan January Feb February Mar March Apr April May May Jun June
    Jul July Aug August Sep September Oct October Nov November Dec December)
list(FIND months ${CMAKE_MATCH_1} month)
math(EXPR month "${month} + 1")
list(GET months ${month} month)
set(HOTEL_RELEASE_DATE "${month} ${CMAKE_MATCH_2}")

# LICENSE: the copyright line ("Copyright (c) YEAR HOLDER"), then the text.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line before the licence text")
endif()
set(HOTEL_COPYRIGHT "${CMAKE_MATCH_1}")
set(license_text "${CMAKE_MATCH_2}")

# The manual page of this system, with the version, the release date and
# the copyright filled in. man/hotel.1 is the source of both systems'
# manuals: the lines between '.\" on linux {' or '.\" on windows {' and the
# next '.\" }' are kept for that system only.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/hotel.1)
file(READ ${PROJECT_SOURCE_DIR}/man/hotel.1 manual_source)
if(WIN32)
    set(other_system linux)
    set(this_system windows)
else()
    set(other_system windows)
    set(this_system linux)
endif()
# Each opening line must be followed by its closing line before the next
# opening one.
string(REGEX MATCHALL "\n\\.\\\\\" (on [a-z]+ {|})" markers "${manual_source}")
set(open_section "")
foreach(marker IN LISTS markers)
    if(marker MATCHES "{" AND open_section STREQUAL "")
        set(open_section "${marker}")
    elseif(marker MATCHES "}" AND NOT open_section STREQUAL "")
        set(open_section "")
    else()
        message(FATAL_ERROR "man/hotel.1: a section for one system opens inside another, "
            "or closes without opening")
    endif()
endforeach()
if(NOT open_section STREQUAL "")
    message(FATAL_ERROR "man/hotel.1: a section for one system is not closed")
endif()
# A character the page never holds stands for each closing line, so that
# one pattern takes a section whole.
string(ASCII 1 section_end)
string(REPLACE "\n.\\\" }\n" "\n${section_end}\n" manual_source "${manual_source}")
# Two markers side by side share a line break, which one replacement takes:
# each runs until nothing is left for it.
set(before "")
while(NOT manual_source STREQUAL before)
    set(before "${manual_source}")
    string(REGEX REPLACE "\n\\.\\\\\" on ${other_system} {\n[^${section_end}]*${section_end}\n" "\n"
        manual_source "${manual_source}")
    string(REPLACE "\n.\\\" on ${this_system} {\n" "\n" manual_source "${manual_source}")
    string(REPLACE "\n${section_end}\n" "\n" manual_source "${manual_source}")
endwhile()
file(WRITE ${generated}/hotel.1.in "${manual_source}")
configure_file(${generated}/hotel.1.in ${generated}/hotel.1 @ONLY)

if(WIN32)
    # Plain text without hyphenation (no word is split across two lines,
    # not even at a hyphen of its own) and without overstrikes; Notepad and
    # the console's `type` want CRLF line ends.
    find_program(GROFF groff REQUIRED)
    file(WRITE ${generated}/unbroken-words.tmac ".cflags 0 - \\[hy] \\[en] \\[em]\n")
    execute_process(
        COMMAND ${GROFF} -man -Tascii -rHY=0 -P-cbou ${generated}/unbroken-words.tmac
            ${generated}/hotel.1
        OUTPUT_VARIABLE manual
        COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" "\r\n" manual "${manual}")
    file(WRITE ${generated}/MANUAL.txt "${manual}")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${generated}/README.txt
        @ONLY NEWLINE_STYLE CRLF)
    configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${generated}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    install(TARGETS hotel RUNTIME DESTINATION .)
    install(FILES ${generated}/README.txt ${generated}/MANUAL.txt ${generated}/LICENSE.txt
        DESTINATION .)
else()
    # Compressed as Debian's tools do: best, and without name or time, so
    # that the same sources give the same bytes.
    find_program(GZIP gzip REQUIRED)
    foreach(file ${generated}/hotel.1 ${PROJECT_SOURCE_DIR}/packaging/changelog)
        get_filename_component(name ${file} NAME)
        execute_process(COMMAND ${GZIP} -9n -c ${file}
            OUTPUT_FILE ${generated}/${name}.gz
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()

    # The licence in Debian's machine-readable copyright format, with the
    # licence's text as its body.
    string(REPLACE "\n\n" "\n.\n" body "${license_text}")
    string(REPLACE "\n" "\n " body "${body}")
    file(WRITE ${generated}/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: hotel
Upstream-Contact: ${hotel_contact}

Files: *
Copyright: ${HOTEL_COPYRIGHT}
License: Expat
 ${body}
")

    include(GNUInstallDirs)
    install(TARGETS hotel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${generated}/hotel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${generated}/copyright ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME hotel)
set(CPACK_PACKAGE_VENDOR "The hotel maintainers")
set(CPACK_PACKAGE_CONTACT "${hotel_contact}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console program for the front desk of a small hotel")
set(CPACK_PACKAGE_DESCRIPTION "\
hotel runs the front desk of a small hotel in a text console. Prospective
guests see which rooms are free and leave booking requests. The
administrator, after giving a password, lists the requests and the guest
register, checks guests in and out, and finds a guest by name or by room.

All state lives in plain text files in the working folder: the free rooms,
the booking requests, the guest register and the password. Every change is
on the disk before the program reports it done, and a write that fails
leaves the file as it was.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The release build strips the program itself (CMakeLists.txt), so that the
# packed binary is the one the benchmark times.
set(CPACK_STRIP_FILES OFF)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    # Debian's sections sort by kind of software; a front-desk program fits
    # none of the specific ones (office programs have none of their own).
    set(CPACK_DEBIAN_PACKAGE_SECTION misc)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # dpkg-shlibdeps finds the package of every shared library the program
    # is linked with (the C library) and depends on it. libcrypto is loaded
    # at run time, which it cannot see: the package that holds it is named
    # here, as this system calls it.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    file(REAL_PATH "${OPENSSL_CRYPTO_LIBRARY}" hotel_libcrypto_file)
    execute_process(COMMAND dpkg-query -S "${hotel_libcrypto_file}"
        OUTPUT_VARIABLE hotel_libcrypto_owner RESULT_VARIABLE hotel_libcrypto_found
        ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT hotel_libcrypto_found EQUAL 0)
        # The library's path as the package lists it may lack the /usr of a
        # merged /usr.
        string(REGEX REPLACE "^/usr" "" hotel_libcrypto_file "${hotel_libcrypto_file}")
        execute_process(COMMAND dpkg-query -S "${hotel_libcrypto_file}"
            OUTPUT_VARIABLE hotel_libcrypto_owner RESULT_VARIABLE hotel_libcrypto_found
            ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    if(hotel_libcrypto_found EQUAL 0)
        string(REGEX REPLACE ":.*" "" hotel_libcrypto_owner "${hotel_libcrypto_owner}")
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "${hotel_libcrypto_owner}")
    endif()
endif()
include(CPack)
