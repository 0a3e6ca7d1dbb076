// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// What a file of the checker would be that reads the check's known builds: it must not build.
#include "check/known_builds.h"
