// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

// The background check's headers are for the code that links its library (orvalia_check, which
// defines ORVALIA_LINKS_CHECK for whoever links it): the app and the tests. Its state files are
// the check's and the window's alone, so the publisher's checker, which links the rollout rule
// but not the check, fails to build when it includes one.
#ifndef ORVALIA_LINKS_CHECK
#error "only code that links orvalia_check may include the background check's headers"
#endif
