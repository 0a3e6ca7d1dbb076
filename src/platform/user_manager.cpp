// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/user_manager.h"

#include <gio/gio.h>
#include <unistd.h>

namespace orvalia {

namespace {

constexpr const char* kManagerName = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
// A manager that does not answer within this is taken for none.
constexpr int kCallTimeoutMs = 5000;

// The reply of one call to the user manager, or null (no manager, an error; `error` says which
// when given).
GVariant* callManager(const char* path, const char* interface, const char* method,
                      GVariant* parameters, const GVariantType* replyType,
                      GError** error = nullptr) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kManagerName, path, interface, method, parameters, replyType,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, error);
    g_object_unref(bus);
    return reply;
}

GVariant* property(const std::string& name, GVariant* value) {
    return g_variant_new("(sv)", name.c_str(), value);
}

GVariant* stringArray(const std::vector<std::string>& strings) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& text : strings) {
        g_variant_builder_add(&builder, "s", text.c_str());
    }
    return g_variant_builder_end(&builder);
}

}  // namespace

namespace {

// One request for the service; `exitTypeCgroup` only where the manager knows ExitType= (250 on).
GVariant* requestService(const TransientService& service, bool exitTypeCgroup, GError** error) {
    std::vector<std::string> environment;
    for (const auto& [name, value] : service.environment) {
        environment.push_back(name + "=" + value);
    }
    std::string description;
    for (const std::string& argument : service.argv) {
        description += (description.empty() ? "" : " ") + argument;
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a(sv)"));
    g_variant_builder_add_value(&properties,
                                property("Description", g_variant_new_string(description.c_str())));
    // Started once the program runs, so that a program that cannot be run fails the job.
    g_variant_builder_add_value(&properties, property("Type", g_variant_new_string("exec")));
    GVariantBuilder commands;
    g_variant_builder_init(&commands, G_VARIANT_TYPE("a(sasb)"));
    g_variant_builder_add(&commands, "(s@asb)", service.argv.front().c_str(),
                          stringArray(service.argv), FALSE);
    g_variant_builder_add_value(&properties,
                                property("ExecStart", g_variant_builder_end(&commands)));
    g_variant_builder_add_value(&properties, property("Environment", stringArray(environment)));
    g_variant_builder_add_value(&properties,
                                property("WorkingDirectory", g_variant_new_string("~")));
    // Where desktops put the apps they start.
    g_variant_builder_add_value(&properties, property("Slice", g_variant_new_string("app.slice")));
    if (exitTypeCgroup) {
        // The app may start the installer, which runs on after the window closed.
        g_variant_builder_add_value(&properties,
                                    property("ExitType", g_variant_new_string("cgroup")));
    }
    g_variant_builder_add_value(
        &properties, property("CollectMode", g_variant_new_string("inactive-or-failed")));
    GVariantBuilder auxiliary;
    g_variant_builder_init(&auxiliary, G_VARIANT_TYPE("a(sa(sv))"));
    return callManager(
        kManagerPath, kManagerInterface, "StartTransientUnit",
        g_variant_new("(ssa(sv)a(sa(sv)))", service.name.c_str(), "fail", &properties, &auxiliary),
        G_VARIANT_TYPE("(o)"), error);
}

}  // namespace

bool startTransientService(const TransientService& service) {
    if (service.argv.empty()) {
        return false;
    }
    GError* error = nullptr;
    GVariant* reply = requestService(service, true, &error);
    // A manager before systemd 250 refuses the property it does not know: the app then runs
    // only as long as the window does.
    if (reply == nullptr && error != nullptr && g_dbus_error_is_remote_error(error) != FALSE) {
        gchar* name = g_dbus_error_get_remote_error(error);
        const bool unknownProperty =
            g_strcmp0(name, "org.freedesktop.DBus.Error.PropertyReadOnly") == 0;
        g_free(name);
        if (unknownProperty) {
            reply = requestService(service, false, nullptr);
        }
    }
    g_clear_error(&error);
    if (reply == nullptr) {
        return false;
    }
    g_variant_unref(reply);
    return true;
}

std::optional<std::uint32_t> ownServiceRestarts() {
    GVariant* unit =
        callManager(kManagerPath, kManagerInterface, "GetUnitByPID",
                    g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"));
    if (unit == nullptr) {
        return std::nullopt;
    }
    const gchar* path = nullptr;
    g_variant_get(unit, "(&o)", &path);
    // A unit that is no service (the scope of a terminal's session) has no such property.
    GVariant* reply =
        callManager(path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.freedesktop.systemd1.Service", "NRestarts"),
                    G_VARIANT_TYPE("(v)"));
    g_variant_unref(unit);
    if (reply == nullptr) {
        return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    std::optional<std::uint32_t> restarts;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        restarts = g_variant_get_uint32(value);
    }
    g_variant_unref(value);
    return restarts;
}

}  // namespace orvalia
