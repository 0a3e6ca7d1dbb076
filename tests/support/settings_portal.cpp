// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "support/settings_portal.h"

#include <gio/gio.h>

#include <csignal>

#include "support/deadline.h"

namespace orvalia::testing {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";

bool nameHasOwner(GDBusConnection* bus, const char* name) {
    // Asks the bus daemon synchronously with its default timeout. Any error leaves reply null, and
    // the name is then reported as unowned.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned != FALSE;
}

std::string parametersOf(const SettingsPortal::Options& options) {
    std::string settings;
    for (const auto& [key, value] : options.appearance) {
        // Builds the dbusmock parameters, with keys inserted unescaped. For example, appearance
        // {"color-scheme": 1} with answerDelay 0 gives {"settings": {"org.freedesktop.appearance":
        // {"color-scheme": 1}}, "answer-delay": 0}.
        settings += (settings.empty() ? "\"" : ", \"") + key + "\": " + std::to_string(value);
    }
    return R"({"settings": {"org.freedesktop.appearance": {)" + settings +
           R"(}}, "answer-delay": )" + std::to_string(options.answerDelay) + "}";
}

}  // namespace

SettingsPortal::SettingsPortal(Options options)
    : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    // Without a session bus, no mock process is started.
    if (bus_ == nullptr) {
        return;
    }
    const std::string parameters = parametersOf(options);
    // Runs the dbusmock module with the settings-portal template. Both paths come from build-time
    // macros.
    const char* argv[] = {ORVALIA_DBUSMOCK_PYTHON,    "-m", "dbusmock",         "--template",
                          ORVALIA_SETTINGS_PORTAL_PY, "-p", parameters.c_str(), nullptr};
    process_ = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_NONE, nullptr);
    // started_ holds only when the subprocess launched and the portal name gained an owner within
    // waitFor's wait.
    started_ = process_ != nullptr && waitFor([&] { return nameHasOwner(bus_, kPortal); });
}

SettingsPortal::~SettingsPortal() {
    if (process_ != nullptr) {
        // SIGTERM is followed by a wait, so the process is reaped before its object is released.
        g_subprocess_send_signal(process_, SIGTERM);
        g_subprocess_wait(process_, nullptr, nullptr);
        g_object_unref(process_);
    }
    if (bus_ != nullptr) {
        // The name goes with the process; the next portal of the same test must not meet it.
        waitFor([&] { return !nameHasOwner(bus_, kPortal); });
        g_object_unref(bus_);
    }
}

bool SettingsPortal::set(const std::string& settingNamespace, const std::string& key,
                         const std::string& text) {
    // `text` is in GVariant text format, for example "uint32 1". Text that does not parse makes
    // this return false without any D-Bus call.
    GVariant* value = g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, nullptr);
    if (value == nullptr) {
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kPortal, kPortalPath, kMockInterface, "SetSetting",
        g_variant_new("(ssv)", settingNamespace.c_str(), key.c_str(), value), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // A null reply means the D-Bus call failed, for example because no portal owns the name.
    if (reply == nullptr) {
        return false;
    }
    g_variant_unref(reply);
    return true;
}

std::vector<std::string> SettingsPortal::calls() const {
    std::vector<std::string> calls;
    // The reply type is checked, so a mock that answers with anything else yields an empty list.
    GVariant* reply = g_dbus_connection_call_sync(bus_, kPortal, kPortalPath, kMockInterface,
                                                  "GetCalls", nullptr, G_VARIANT_TYPE("(a(tsav))"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) {
        return calls;
    }
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(tsav))", &iter);
    guint64 time = 0;
    const char* method = nullptr;
    GVariant* arguments = nullptr;
    // "&s" borrows the method name from the reply, valid until reply is released. "@av" hands over
    // a reference that is released on each pass.
    while (g_variant_iter_next(iter, "(t&s@av)", &time, &method, &arguments)) {
        gchar* printed = g_variant_print(arguments, FALSE);
        // Each entry is the method name, a space, and the arguments printed without type
        // annotations.
        calls.push_back(std::string(method) + " " + printed);
        g_free(printed);
        g_variant_unref(arguments);
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return calls;
}

}  // namespace orvalia::testing
