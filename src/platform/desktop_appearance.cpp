// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/desktop_appearance.h"

#include <gio/gio.h>

#include <cstring>
#include <optional>
#include <utility>

namespace orvalia {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";

// The first read blocks the window's start: a portal that is still starting gets this long, and
// its answer is taken later without holding the window back.
constexpr int kFirstReadLimitMs = 1000;

// The portal's numbers for the two keys: color-scheme 1 dark, 2 light (0: no preference);
// contrast 1 high (0: no preference).
constexpr guint32 kPreferDark = 1;
constexpr guint32 kPreferLight = 2;
constexpr guint32 kHighContrast = 1;

// The number a setting holds, through any variants it comes wrapped in (older portals wrap their
// values once more); none when it holds anything else.
std::optional<guint32> settingNumber(GVariant* value) {
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* unwrapped = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = unwrapped;
    }
    std::optional<guint32> number;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        number = g_variant_get_uint32(inner);
    }
    g_variant_unref(inner);
    return number;
}

// Takes one setting of the appearance namespace into `preference`; a value of a type or number
// the portal does not define counts as no preference.
void takeSetting(AppearancePreference& preference, const char* key, GVariant* value) {
    const std::optional<guint32> number = settingNumber(value);
    if (std::strcmp(key, "color-scheme") == 0) {
        preference.colorScheme = number == kPreferDark    ? ColorScheme::Dark
                                 : number == kPreferLight ? ColorScheme::Light
                                                          : ColorScheme::NoPreference;
    } else if (std::strcmp(key, "contrast") == 0) {
        preference.highContrast = number == kHighContrast;
    }
}

// The preference in a ReadAll answer, "(a{sa{sv}})": keys it leaves out have their defaults.
AppearancePreference preferenceIn(GVariant* reply) {
    AppearancePreference preference;
    GVariant* namespaces = g_variant_get_child_value(reply, 0);
    GVariant* settings =
        g_variant_lookup_value(namespaces, kAppearanceNamespace, G_VARIANT_TYPE_VARDICT);
    if (settings != nullptr) {
        GVariantIter iter;
        g_variant_iter_init(&iter, settings);
        const char* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
            takeSetting(preference, key, value);
            g_variant_unref(value);
        }
        g_variant_unref(settings);
    }
    g_variant_unref(namespaces);
    return preference;
}

GVariant* readAllArguments() {
    const char* namespaces[] = {kAppearanceNamespace, nullptr};
    return g_variant_new("(^as)", namespaces);
}

class PortalAppearance final : public DesktopAppearance {
public:
    PortalAppearance() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        if (bus_ == nullptr) {
            return;
        }
        // Subscribed before the read, so that no change falls between the two.
        subscription_ = g_dbus_connection_signal_subscribe(
            bus_, kPortal, kSettingsInterface, "SettingChanged", kPortalPath, kAppearanceNamespace,
            G_DBUS_SIGNAL_FLAGS_NONE, &PortalAppearance::onSettingChanged, this, nullptr);
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(bus_, kPortal, kPortalPath, kSettingsInterface, "ReadAll",
                                        readAllArguments(), G_VARIANT_TYPE("(a{sa{sv}})"),
                                        G_DBUS_CALL_FLAGS_NONE, kFirstReadLimitMs, nullptr, &error);
        if (reply != nullptr) {
            preference_ = preferenceIn(reply);
            g_variant_unref(reply);
            return;
        }
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
            cancellable_ = g_cancellable_new();
            g_dbus_connection_call(bus_, kPortal, kPortalPath, kSettingsInterface, "ReadAll",
                                   readAllArguments(), G_VARIANT_TYPE("(a{sa{sv}})"),
                                   G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                                   &PortalAppearance::onLateAnswer, this);
        }
        g_error_free(error);
    }

    ~PortalAppearance() override {
        if (bus_ == nullptr) {
            return;
        }
        if (cancellable_ != nullptr) {
            g_cancellable_cancel(cancellable_);
            g_object_unref(cancellable_);
        }
        g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }

    PortalAppearance(const PortalAppearance&) = delete;
    PortalAppearance& operator=(const PortalAppearance&) = delete;

    AppearancePreference preference() const override { return preference_; }

    void setOnChange(OnChange onChange) override { onChange_ = std::move(onChange); }

private:
    void take(const AppearancePreference& preference) {
        if (preference == preference_) {
            return;
        }
        preference_ = preference;
        if (onChange_) {
            onChange_(preference_);
        }
    }

    static void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
            return;
        }
        auto& self = *static_cast<PortalAppearance*>(data);
        const char* settingNamespace = nullptr;
        const char* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &settingNamespace, &key, &value);
        if (std::strcmp(settingNamespace, kAppearanceNamespace) == 0) {
            AppearancePreference preference = self.preference_;
            takeSetting(preference, key, value);
            self.take(preference);
        }
        g_variant_unref(value);
    }

    // Runs on the main context even after a cancel: `data` is touched only for an answer.
    static void onLateAnswer(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
            g_error_free(error);
            return;
        }
        static_cast<PortalAppearance*>(data)->take(preferenceIn(reply));
        g_variant_unref(reply);
    }

    GDBusConnection* bus_;
    guint subscription_ = 0;
    GCancellable* cancellable_ = nullptr;
    AppearancePreference preference_;
    OnChange onChange_;
};

}  // namespace

std::unique_ptr<DesktopAppearance> watchDesktopAppearance() {
    return std::make_unique<PortalAppearance>();
}

}  // namespace orvalia
