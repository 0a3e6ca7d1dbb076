// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/user_manager.h"

#include <gio/gio.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string_view>

#include "platform/utf8.h"

namespace orvalia {

namespace {

constexpr const char* kManagerName = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
// A manager that does not answer within this is taken for none, and a job it does not end within
// this for one that failed.
constexpr int kCallTimeoutMs = 5000;

// The manager's socket for its own clients, below $XDG_RUNTIME_DIR.
constexpr std::string_view kPrivateSocket = "/systemd/private";

// One connection to the user manager: the session bus, where the manager has its name there, or
// the manager's private socket, a connection to it alone (no bus: its calls name no destination).
class Manager {
public:
    // Absent when no user manager can be reached.
    static std::unique_ptr<Manager> reach() {
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            if (hasManager(bus)) {
                return std::unique_ptr<Manager>(new Manager(bus, kManagerName));
            }
            g_object_unref(bus);
        }
        const char* runtime = g_getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || runtime[0] != '/') {
            return nullptr;
        }
        const std::string socket = std::string(runtime) + std::string(kPrivateSocket);
        if (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) {
            return nullptr;
        }
        gchar* escaped = g_dbus_address_escape_value(socket.c_str());
        const std::string address = std::string("unix:path=") + escaped;
        g_free(escaped);
        GDBusConnection* direct = g_dbus_connection_new_for_address_sync(
            address.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr,
            nullptr);
        if (direct == nullptr) {
            return nullptr;
        }
        return std::unique_ptr<Manager>(new Manager(direct, nullptr));
    }

    ~Manager() { g_object_unref(connection_); }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    GDBusConnection* connection() const { return connection_; }
    // The sender of its signals, and the destination of calls: none on the private socket.
    const char* name() const { return name_; }

    // The reply of one call, or null (`error` says why when given).
    GVariant* call(const char* path, const char* interface, const char* method,
                   GVariant* parameters, const GVariantType* replyType,
                   GError** error = nullptr) const {
        return g_dbus_connection_call_sync(connection_, name_, path, interface, method, parameters,
                                           replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                           kCallTimeoutMs, nullptr, error);
    }

private:
    Manager(GDBusConnection* connection, const char* name) : connection_(connection), name_(name) {}

    static bool hasManager(GDBusConnection* bus) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", kManagerName), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
        if (reply == nullptr) {
            return false;
        }
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned != FALSE;
    }

    GDBusConnection* connection_;
    const char* name_;
};

// The ends of the manager's jobs (JobRemoved), heard on a main context of its own from before the
// job is asked for, since the end may come right after the reply.
class JobWatch {
public:
    explicit JobWatch(const Manager& manager) : manager_(manager), context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
        subscription_ = g_dbus_connection_signal_subscribe(
            manager.connection(), manager.name(), kManagerInterface, "JobRemoved", kManagerPath,
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onRemoved, this, &onReleased);
        g_main_context_pop_thread_default(context_);
        // On a bus the manager sends its signals only to the clients that asked for them; on its
        // private socket always. A manager that knows no such call sends them anyway.
        if (GVariant* reply =
                manager.call(kManagerPath, kManagerInterface, "Subscribe", nullptr, nullptr)) {
            g_variant_unref(reply);
            subscribed_ = true;
        }
    }

    ~JobWatch() {
        if (subscribed_) {
            if (GVariant* reply = manager_.call(kManagerPath, kManagerInterface, "Unsubscribe",
                                                nullptr, nullptr)) {
                g_variant_unref(reply);
            }
        }
        g_dbus_connection_signal_unsubscribe(manager_.connection(), subscription_);
        // GDBus lets go of the subscription on this context, after what it still queued there.
        while (!released_) {
            g_main_context_iteration(context_, TRUE);
        }
        g_main_context_unref(context_);
    }
    JobWatch(const JobWatch&) = delete;
    JobWatch& operator=(const JobWatch&) = delete;

    // The result the job at `path` ended with ("done", "failed", …), or "timeout" when it did
    // not end in time.
    std::string resultOf(const std::string& path) {
        GSource* timeout = g_timeout_source_new(kCallTimeoutMs);
        bool late = false;
        g_source_set_callback(
            timeout,
            [](gpointer data) {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &late, nullptr);
        g_source_attach(timeout, context_);
        while (!results_.contains(path) && !late) {
            g_main_context_iteration(context_, TRUE);
        }
        g_source_destroy(timeout);
        g_source_unref(timeout);
        const auto found = results_.find(path);
        return found == results_.end() ? "timeout" : found->second;
    }

private:
    static void onRemoved(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uoss)"))) {
            return;
        }
        guint32 id = 0;
        const gchar* path = nullptr;
        const gchar* unit = nullptr;
        const gchar* result = nullptr;
        g_variant_get(parameters, "(u&o&s&s)", &id, &path, &unit, &result);
        static_cast<JobWatch*>(data)->results_[path] = result;
    }

    static void onReleased(gpointer data) { static_cast<JobWatch*>(data)->released_ = true; }

    const Manager& manager_;
    GMainContext* context_;
    guint subscription_ = 0;
    bool subscribed_ = false;
    bool released_ = false;
    std::map<std::string, std::string> results_;
};

GVariant* property(const char* name, GVariant* value) {
    return g_variant_new("(sv)", name, value);
}

GVariant* stringArray(const std::vector<std::string>& strings) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& text : strings) {
        g_variant_builder_add(&builder, "s", text.c_str());
    }
    return g_variant_builder_end(&builder);
}

// Asks for a transient unit with these properties and waits for its job's end.
ManagerJob startUnit(const Manager& manager, const std::string& name, GVariantBuilder* properties,
                     GError** error) {
    JobWatch watch(manager);
    GVariantBuilder auxiliary;
    g_variant_builder_init(&auxiliary, G_VARIANT_TYPE("a(sa(sv))"));
    GVariant* reply = manager.call(
        kManagerPath, kManagerInterface, "StartTransientUnit",
        g_variant_new("(ssa(sv)a(sa(sv)))", name.c_str(), "fail", properties, &auxiliary),
        G_VARIANT_TYPE("(o)"), error);
    if (reply == nullptr) {
        return {.managerReached = true,
                .done = false,
                .reason = error != nullptr && *error != nullptr
                              ? (*error)->message
                              : "the user manager refused the unit"};
    }
    const gchar* job = nullptr;
    g_variant_get(reply, "(&o)", &job);
    const std::string result = watch.resultOf(job);
    g_variant_unref(reply);
    if (result == "done") {
        return {.managerReached = true, .done = true, .reason = {}};
    }
    return {.managerReached = true,
            .done = false,
            .reason = "the user manager's job for " + name + " ended as \"" + result + "\""};
}

// How a request spells the command. Newer managers take it as it is; before systemd 243 only
// ExecStart is known, where "$" is expanded, and "$$" stands for one.
enum class Command { Exact, Escaped };

// One request for the service; `exitTypeCgroup` only where the manager knows ExitType= (250 on).
ManagerJob requestService(const Manager& manager, const TransientService& service, Command command,
                          bool exitTypeCgroup, GError** error) {
    std::vector<std::string> environment;
    for (const auto& [name, value] : service.environment) {
        std::string entry = name + "=" + value;
        if (validUtf8(entry) == entry) {
            environment.push_back(std::move(entry));
        }
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a(sv)"));
    g_variant_builder_add_value(
        &properties, property("Description", g_variant_new_string(service.argv.front().c_str())));
    // Started once the program runs, so that a program that cannot be run fails the job.
    g_variant_builder_add_value(&properties, property("Type", g_variant_new_string("exec")));
    if (command == Command::Exact) {
        GVariantBuilder commands;
        g_variant_builder_init(&commands, G_VARIANT_TYPE("a(sasas)"));
        g_variant_builder_add(&commands, "(s@as@as)", service.argv.front().c_str(),
                              stringArray(service.argv), stringArray({"no-env-expand"}));
        g_variant_builder_add_value(&properties,
                                    property("ExecStartEx", g_variant_builder_end(&commands)));
    } else {
        std::vector<std::string> escaped;
        for (const std::string& argument : service.argv) {
            std::string text;
            for (const char c : argument) {
                text += c == '$' ? std::string("$$") : std::string(1, c);
            }
            escaped.push_back(std::move(text));
        }
        GVariantBuilder commands;
        g_variant_builder_init(&commands, G_VARIANT_TYPE("a(sasb)"));
        g_variant_builder_add(&commands, "(s@asb)", service.argv.front().c_str(),
                              stringArray(escaped), FALSE);
        g_variant_builder_add_value(&properties,
                                    property("ExecStart", g_variant_builder_end(&commands)));
    }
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
    return startUnit(manager, service.name, &properties, error);
}

// Whether the manager refused a property it does not know (an older systemd).
bool unknownProperty(const GError* error) {
    if (error == nullptr || g_dbus_error_is_remote_error(error) == FALSE) {
        return false;
    }
    gchar* name = g_dbus_error_get_remote_error(error);
    const bool unknown = g_strcmp0(name, "org.freedesktop.DBus.Error.PropertyReadOnly") == 0;
    g_free(name);
    return unknown;
}

bool allUtf8(const std::vector<std::string>& strings) {
    for (const std::string& text : strings) {
        if (validUtf8(text) != text) {
            return false;
        }
    }
    return true;
}

}  // namespace

ManagerJob startTransientService(const TransientService& service) {
    if (service.argv.empty()) {
        return {.managerReached = false, .done = false, .reason = "no program to run"};
    }
    const std::unique_ptr<Manager> manager = Manager::reach();
    if (!manager) {
        return {.managerReached = false, .done = false, .reason = "no user manager"};
    }
    if (!allUtf8(service.argv)) {
        return {.managerReached = true,
                .done = false,
                .reason = "an argument that is not UTF-8 cannot go to the user manager"};
    }
    // Newest first: a manager that does not know a property refuses it, and is asked again the
    // way an older one understands (before systemd 250 the app then runs only as long as the
    // window does).
    const std::pair<Command, bool> forms[] = {
        {Command::Exact, true}, {Command::Exact, false}, {Command::Escaped, false}};
    ManagerJob job;
    for (const auto& [command, exitTypeCgroup] : forms) {
        GError* error = nullptr;
        job = requestService(*manager, service, command, exitTypeCgroup, &error);
        const bool askAgain = !job.done && unknownProperty(error);
        g_clear_error(&error);
        if (!askAgain) {
            break;
        }
    }
    return job;
}

ManagerJob moveIntoScope(const std::string& name, pid_t pid) {
    const std::unique_ptr<Manager> manager = Manager::reach();
    if (!manager) {
        return {.managerReached = false, .done = false, .reason = "no user manager"};
    }
    GVariantBuilder pids;
    g_variant_builder_init(&pids, G_VARIANT_TYPE("au"));
    g_variant_builder_add(&pids, "u", static_cast<guint32>(pid));
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a(sv)"));
    g_variant_builder_add_value(&properties, property("PIDs", g_variant_builder_end(&pids)));
    g_variant_builder_add_value(&properties, property("Slice", g_variant_new_string("app.slice")));
    g_variant_builder_add_value(
        &properties, property("CollectMode", g_variant_new_string("inactive-or-failed")));
    GError* error = nullptr;
    ManagerJob job = startUnit(*manager, name, &properties, &error);
    g_clear_error(&error);
    return job;
}

std::optional<std::uint32_t> ownServiceRestarts() {
    const std::unique_ptr<Manager> manager = Manager::reach();
    if (!manager) {
        return std::nullopt;
    }
    GVariant* unit =
        manager->call(kManagerPath, kManagerInterface, "GetUnitByPID",
                      g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"));
    if (unit == nullptr) {
        return std::nullopt;
    }
    const gchar* path = nullptr;
    g_variant_get(unit, "(&o)", &path);
    // A unit that is no service (the scope of a terminal's session) has no such property.
    GVariant* reply =
        manager->call(path, "org.freedesktop.DBus.Properties", "Get",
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
