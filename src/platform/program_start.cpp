// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/program_start.h"

#include <gio/gio.h>

#include <filesystem>
#include <system_error>

namespace orvalia {

namespace {

// Moves `pid` out of the caller's service into a scope of its own ("app-ID-PID.scope", the name
// desktops give the apps they start). Without a systemd user manager there is no service to leave.
void moveToOwnScope(const std::string& appName, GPid pid) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        return;
    }
    const std::string unit = "app-" + appName + "-" + std::to_string(pid) + ".scope";
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a(sv)"));
    const guint32 pids[] = {static_cast<guint32>(pid)};
    g_variant_builder_add(
        &properties, "(sv)", "PIDs",
        g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, pids, 1, sizeof(guint32)));
    g_variant_builder_add(&properties, "(sv)", "CollectMode",
                          g_variant_new_string("inactive-or-failed"));
    GVariantBuilder auxiliary;
    g_variant_builder_init(&auxiliary, G_VARIANT_TYPE("a(sa(sv))"));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
        "org.freedesktop.systemd1.Manager", "StartTransientUnit",
        g_variant_new("(ssa(sv)a(sa(sv)))", unit.c_str(), "fail", &properties, &auxiliary),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    g_object_unref(bus);
}

}  // namespace

bool startDetachedProgram(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& extra) {
    if (argv.empty()) {
        return false;
    }
    std::vector<gchar*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<gchar*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    gchar** environment = g_get_environ();
    for (const auto& [name, value] : extra) {
        environment = g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);
    }
    GPid pid = 0;
    const gboolean started = g_spawn_async(
        nullptr, arguments.data(), environment,
        static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL), nullptr,
        nullptr, &pid, nullptr);
    g_strfreev(environment);
    if (started == FALSE) {
        return false;
    }
    moveToOwnScope(std::filesystem::path(argv.front()).filename().string(), pid);
    g_spawn_close_pid(pid);
    return true;
}

std::string ownExecutable() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : executable.string();
}

}  // namespace orvalia
