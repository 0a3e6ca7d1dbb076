#!/bin/sh
# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
# Stands in for the installer app: appends each install request it is handed to the log file
# named first, one request a line.
# Usage: demo_installer.sh LOG_FILE URL...
log="$1"
shift
for request in "$@"; do
    printf '%s\n' "$request" >>"$log"
done
