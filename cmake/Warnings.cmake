# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
# Warnings are errors in the project's own targets; third-party headers come in as SYSTEM.
function(orvalia_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion)
    # Off for distribution builds, where a newer compiler's new warning must not stop the build.
    if(ORVALIA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    # GCC 12 at -O3 reports impossible overlaps inside std::string's own concatenation
    # (GCC bug 105651); the check says nothing true about our code there.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
endfunction()
