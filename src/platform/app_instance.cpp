// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/app_instance.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace orvalia {

namespace {

constexpr const char* kInterface = "org.freedesktop.Application";
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate">
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)";

// RequestName's flag and its answers, as the bus daemon numbers them.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// The announced build in the request's platform data: its key, and when the check had its
// catalog (milliseconds since the epoch).
constexpr const char* kBuildKey = "orvalia-announced-build";
constexpr const char* kSeenKey = "orvalia-catalog-seen";

// A later start waits this long for the first to answer; a first that hangs is left alone and
// the later start opens a window of its own.
constexpr int kActivateTimeoutMs = 10000;

// The object path of an application ID, as org.freedesktop.Application prescribes.
std::string objectPath(const std::string& appId) {
    std::string path = "/" + appId;
    std::replace(path.begin(), path.end(), '.', '/');
    std::replace(path.begin(), path.end(), '-', '_');
    return path;
}

class BusAppInstance final : public AppInstance {
public:
    explicit BusAppInstance(const std::string& appId)
        : appId_(appId),
          path_(objectPath(appId)),
          bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        if (bus_ == nullptr) {
            return;
        }
        // The object is there before the name, so a later start never finds one without it.
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable{&BusAppInstance::onCall, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus_, path_.c_str(), node->interfaces[0],
                                                          &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", appId_.c_str(), kDoNotQueue),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        guint32 answer = 0;
        if (reply != nullptr) {
            g_variant_get(reply, "(u)", &answer);
            g_variant_unref(reply);
        }
        const bool owner = answer == kPrimaryOwner || answer == kAlreadyOwner;
        // A bus that refuses to answer (a policy, a broken bus) leaves this process on its own.
        first_ = reply == nullptr || owner;
        if (!owner && registration_ != 0) {
            g_dbus_connection_unregister_object(bus_, registration_);
            registration_ = 0;
        }
    }

    ~BusAppInstance() override {
        if (bus_ == nullptr) {
            return;
        }
        if (registration_ != 0) {
            g_dbus_connection_unregister_object(bus_, registration_);
        }
        g_object_unref(bus_);
    }

    BusAppInstance(const BusAppInstance&) = delete;
    BusAppInstance& operator=(const BusAppInstance&) = delete;

    bool first() const override { return bus_ == nullptr || first_; }

    bool activateFirst(const std::optional<AnnouncedBuild>& build) override {
        if (first()) {
            return false;
        }
        GVariantBuilder platformData;
        g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
        for (const auto& [variable, key] :
             {std::pair{"XDG_ACTIVATION_TOKEN", "activation-token"},
              std::pair{"DESKTOP_STARTUP_ID", "desktop-startup-id"}}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && value[0] != '\0' && g_utf8_validate(value, -1, nullptr)) {
                g_variant_builder_add(&platformData, "{sv}", key, g_variant_new_string(value));
            }
        }
        if (build && g_utf8_validate(build->key.c_str(), -1, nullptr)) {
            g_variant_builder_add(&platformData, "{sv}", kBuildKey,
                                  g_variant_new_string(build->key.c_str()));
            const auto seen = std::chrono::duration_cast<std::chrono::milliseconds>(
                build->seen.time_since_epoch());
            g_variant_builder_add(&platformData, "{sv}", kSeenKey,
                                  g_variant_new_int64(static_cast<gint64>(seen.count())));
        }
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, appId_.c_str(), path_.c_str(), kInterface, "Activate",
            g_variant_new("(a{sv})", &platformData), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
            kActivateTimeoutMs, nullptr, nullptr);
        if (reply == nullptr) {
            return false;
        }
        g_variant_unref(reply);
        return true;
    }

    void setOnActivate(OnActivate onActivate) override {
        onActivate_ = std::move(onActivate);
        if (onActivate_ && waiting_) {
            onActivate_(*std::exchange(waiting_, std::nullopt));
        }
    }

private:
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<BusAppInstance*>(data);
        // Every call brings the window forward: the app opens no files and has no actions of
        // its own, and a notification's activation reaches it as any of the three.
        GVariant* platformData =
            g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
        ActivationRequest request;
        const gchar* token = nullptr;
        if (g_variant_lookup(platformData, "activation-token", "&s", &token)) {
            request.activationToken = token;
        }
        const gchar* startupId = nullptr;
        if (g_variant_lookup(platformData, "desktop-startup-id", "&s", &startupId)) {
            request.startupId = startupId;
        }
        const gchar* key = nullptr;
        gint64 seen = 0;
        if (g_variant_lookup(platformData, kBuildKey, "&s", &key) &&
            g_variant_lookup(platformData, kSeenKey, "x", &seen)) {
            request.build = AnnouncedBuild{
                .key = key,
                .seen = std::chrono::system_clock::time_point(std::chrono::milliseconds(seen))};
        }
        g_variant_unref(platformData);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (self.onActivate_) {
            self.onActivate_(request);
        } else {
            self.waiting_ = std::move(request);
        }
    }

    std::string appId_;
    std::string path_;
    GDBusConnection* bus_;
    guint registration_ = 0;
    bool first_ = true;
    OnActivate onActivate_;
    std::optional<ActivationRequest> waiting_;
};

}  // namespace

std::unique_ptr<AppInstance> AppInstance::claim(const std::string& appId) {
    return std::make_unique<BusAppInstance>(appId);
}

}  // namespace orvalia
