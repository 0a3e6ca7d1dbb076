// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <curl/curl.h>

#include <string>

namespace orvalia {

// The libcurl functions the program calls, taken from the library when it is first needed
// rather than when the program starts: libcurl and the TLS, LDAP, SSH and IDN libraries it pulls
// in add about a seventh to the time a window takes to come up, and the first download starts
// only once the window is being made. Call through these, never libcurl's names directly.
struct CurlLibrary {
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_header) easy_header;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_multi_setopt) multi_setopt;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_wakeup) multi_wakeup;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_url) url;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_free) free;
};

// libcurl, loaded and set up (curl_global_init) by the first call from any thread; null when it
// cannot be loaded, and then every later call returns null too.
const CurlLibrary* curlLibrary();

// Why curlLibrary() returned null; empty while it has not failed.
std::string curlLibraryProblem();

}  // namespace orvalia
