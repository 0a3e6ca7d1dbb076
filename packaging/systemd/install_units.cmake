# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
# Runs at install time (packaging/CMakeLists.txt sets the orvalia_* variables before it): writes
# the service for the prefix of this install and puts both units in place, under DESTDIR where
# one is given, as every installed file is.
foreach(folder IN ITEMS orvalia_bindir orvalia_unit_dir)
    if(NOT IS_ABSOLUTE "${${folder}}")
        set(${folder} "${CMAKE_INSTALL_PREFIX}/${${folder}}")
    endif()
endforeach()
set(ORVALIA_CHECK_PROGRAM "${orvalia_bindir}/orvalia-helper")
# One work folder per prefix, so that installs to two prefixes never share a file.
string(MD5 orvalia_prefix_key "${CMAKE_INSTALL_PREFIX}")
set(orvalia_service "${orvalia_units_work}/${orvalia_prefix_key}/orvalia-helper-check.service")
configure_file("${orvalia_units_source}/orvalia-helper-check.service.in" "${orvalia_service}"
               @ONLY)
file(INSTALL "${orvalia_service}" "${orvalia_units_source}/orvalia-helper-check.timer"
     DESTINATION "${orvalia_unit_dir}")
