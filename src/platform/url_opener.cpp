// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/url_opener.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

namespace orvalia {

namespace {

// The app the desktop names as default handler of x-scheme-handler/<scheme>; null when the URL
// has no scheme or nothing handles it.
GAppInfo* defaultHandlerFor(const std::string& url) {
    if (url.find('\0') != std::string::npos) {
        return nullptr;
    }
    gchar* scheme = g_uri_parse_scheme(url.c_str());
    if (scheme == nullptr) {
        return nullptr;
    }
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme);
    g_free(scheme);
    return handler;
}

class DesktopUrlOpener final : public UrlOpener {
public:
    bool canOpenURL(const std::string& url) override {
        GAppInfo* handler = defaultHandlerFor(url);
        if (handler == nullptr) {
            return false;
        }
        g_object_unref(handler);
        return true;
    }

    void open(const std::string& url) override {
        GAppInfo* handler = defaultHandlerFor(url);
        if (handler == nullptr) {
            return;
        }
        // GIO puts the URL into the handler's command line as one quoted argument and starts the
        // program directly, so nothing in the URL is read by a shell. Like the phone's open call,
        // the outcome is not looked at.
        GList uris{};
        uris.data = const_cast<char*>(url.c_str());
        GError* error = nullptr;
        if (G_IS_DESKTOP_APP_INFO(handler)) {
            // The handler would otherwise share this app's standard output, whose lines are the
            // app's own; what the handler writes there goes to standard error instead.
            g_desktop_app_info_launch_uris_as_manager_with_fds(
                G_DESKTOP_APP_INFO(handler), &uris, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                nullptr, nullptr, -1, STDERR_FILENO, -1, &error);
        } else {
            g_app_info_launch_uris(handler, &uris, nullptr, &error);
        }
        g_clear_error(&error);
        g_object_unref(handler);
    }
};

}  // namespace

std::unique_ptr<UrlOpener> makeDesktopUrlOpener() {
    return std::make_unique<DesktopUrlOpener>();
}

}  // namespace orvalia
