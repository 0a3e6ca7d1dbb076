# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
# Runs at install time (packaging/CMakeLists.txt sets the orvalia_* variables before it): writes
# the session bus's service file for the program of this install's prefix and puts it in place,
# under DESTDIR where one is given, as every installed file is.
foreach(folder IN ITEMS orvalia_bindir orvalia_dbus_service_dir)
    if(NOT IS_ABSOLUTE "${${folder}}")
        set(${folder} "${CMAKE_INSTALL_PREFIX}/${${folder}}")
    endif()
endforeach()
set(ORVALIA_HELPER_PROGRAM "${orvalia_bindir}/orvalia-helper")
# One work folder per prefix, so that installs to two prefixes never share a file.
string(MD5 orvalia_prefix_key "${CMAKE_INSTALL_PREFIX}")
set(orvalia_service "${orvalia_dbus_work}/${orvalia_prefix_key}/${ORVALIA_APP_ID}.service")
configure_file("${orvalia_dbus_source}/${ORVALIA_APP_ID}.service.in" "${orvalia_service}" @ONLY)
file(INSTALL "${orvalia_service}" DESTINATION "${orvalia_dbus_service_dir}")
