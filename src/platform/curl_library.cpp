// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>

namespace orvalia {

namespace {

// The name the libcurl of every current release goes by (ABI 4, since 2006).
constexpr const char* kLibraryName = "libcurl.so.4";

// Outcome of the single load: `library` is set only when every symbol was found and libcurl was
// set up; otherwise `problem` holds why.
struct Loaded {
    std::optional<CurlLibrary> library;
    std::string problem;
};

// Looks up `name` and casts it to the target's function-pointer type. On a missing symbol it
// writes the reason and returns false, so the && chain in load stops at the first missing name and
// the problem names that one.
template <typename Function>
bool take(void* handle, const char* name, Function& target, std::string& problem) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        problem = std::string(kLibraryName) + " has no " + name;
        return false;
    }
    target = reinterpret_cast<Function>(symbol);
    return true;
}

Loaded load() {
    Loaded loaded;
    // Kept for the life of the process: transfers may still be ending while it exits.
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        // dlerror may return null, so a message of its own stands in.
        loaded.problem = reason != nullptr ? reason : "cannot load " + std::string(kLibraryName);
        return loaded;
    }
    CurlLibrary f{};
    std::string& problem = loaded.problem;
    // Kept apart from `f` because CurlLibrary has no member for curl_global_init; it is called
    // only here.
    decltype(&curl_global_init) globalInit = nullptr;
    const bool complete =
        take(handle, "curl_global_init", globalInit, problem) &&
        take(handle, "curl_easy_init", f.easy_init, problem) &&
        take(handle, "curl_easy_cleanup", f.easy_cleanup, problem) &&
        take(handle, "curl_easy_setopt", f.easy_setopt, problem) &&
        take(handle, "curl_easy_getinfo", f.easy_getinfo, problem) &&
        take(handle, "curl_easy_header", f.easy_header, problem) &&
        take(handle, "curl_easy_strerror", f.easy_strerror, problem) &&
        take(handle, "curl_slist_append", f.slist_append, problem) &&
        take(handle, "curl_slist_free_all", f.slist_free_all, problem) &&
        take(handle, "curl_multi_init", f.multi_init, problem) &&
        take(handle, "curl_multi_cleanup", f.multi_cleanup, problem) &&
        take(handle, "curl_multi_setopt", f.multi_setopt, problem) &&
        take(handle, "curl_multi_add_handle", f.multi_add_handle, problem) &&
        take(handle, "curl_multi_remove_handle", f.multi_remove_handle, problem) &&
        take(handle, "curl_multi_perform", f.multi_perform, problem) &&
        take(handle, "curl_multi_poll", f.multi_poll, problem) &&
        take(handle, "curl_multi_wakeup", f.multi_wakeup, problem) &&
        take(handle, "curl_multi_info_read", f.multi_info_read, problem) &&
        take(handle, "curl_url", f.url, problem) &&
        take(handle, "curl_url_cleanup", f.url_cleanup, problem) &&
        take(handle, "curl_url_set", f.url_set, problem) &&
        take(handle, "curl_url_get", f.url_get, problem) &&
        take(handle, "curl_free", f.free, problem);
    // `problem` already names the missing symbol, and `library` stays empty.
    if (!complete) {
        return loaded;
    }
    // Setup runs only after every symbol was found, so easy_strerror is there to describe a
    // failure.
    if (const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        problem = std::string("libcurl could not be set up: ") + f.easy_strerror(code);
        return loaded;
    }
    // Only a complete, set-up table is handed out; any failure before this leaves the optional
    // empty.
    loaded.library = f;
    return loaded;
}

// call_once runs load once across all threads, and callers arriving meanwhile wait for it. The
// result, a failure included, is kept, so no later call tries again.
const Loaded& loadedOnce() {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

}  // namespace

// The pointer is into a function-local static and stays valid for the life of the process.
const CurlLibrary* curlLibrary() {
    const Loaded& loaded = loadedOnce();
    return loaded.library ? &*loaded.library : nullptr;
}

std::string curlLibraryProblem() {
    const Loaded& loaded = loadedOnce();
    // Empty on success, so an empty result never hides a failure.
    return loaded.library ? std::string() : loaded.problem;
}

}  // namespace orvalia
