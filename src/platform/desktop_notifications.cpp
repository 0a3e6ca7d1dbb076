// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/desktop_notifications.h"

#include <gio/gio.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/utf8.h"

namespace orvalia {

namespace {

// How long a call to the notification service may take: a service that hangs must not hold the
// check (and the known builds' lock) for D-Bus's default of 25 s.
constexpr int kCallTimeoutMs = 5000;

// The service's bus name, which the calls below also pass as its interface name, for methods and
// signals alike.
constexpr const char* kFdoName = "org.freedesktop.Notifications";
constexpr const char* kFdoPath = "/org/freedesktop/Notifications";
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// The portal shares its bus name and path with the other desktop portals, so this interface is
// what picks out its notification methods and signals.
constexpr const char* kPortalInterface = "org.freedesktop.portal.Notification";

// The action that stands for a click on the notification itself.
constexpr const char* kDefaultAction = "default";
// NotificationClosed's reason when the person dismissed the notification (1 is expired, 3 closed
// by a call to CloseNotification, 4 undefined).
constexpr guint32 kDismissedByTheUser = 2;

// Every text sent, as D-Bus can take it: it refuses a string that is not UTF-8 (GLib then sends
// "[Invalid UTF-8]" in its place). What a text shows is the sender's (notifications/shown_text.h).
NotifyingApp sendableApp(NotifyingApp app) {
    // Done once when the sender is made, so app() always hands the subclasses texts already fit to
    // send.
    return {.id = validUtf8(app.id), .name = validUtf8(app.name)};
}

// Shared state of both senders: the bus, the signal subscriptions and the record of answers. A
// subclass sends, and its signal handlers report back through opened, closed, activated and
// tokenArrived, so the answer queries work the same for either service.
class Notifications : public DesktopNotifications {
public:
    // Errors of the bus lookup are dropped: without a session bus `bus_` stays null, and show then
    // returns false before any call or subscription is made.
    explicit Notifications(NotifyingApp app)
        : app_(sendableApp(std::move(app))),
          bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}

    ~Notifications() override {
        if (bus_ != nullptr) {
            // Each subscription carries `this` as its data, so every one is removed before the
            // object goes and no later signal can reach it.
            for (const guint subscription : subscriptions_) {
                g_dbus_connection_signal_unsubscribe(bus_, subscription);
            }
            g_object_unref(bus_);
        }
    }

    Notifications(const Notifications&) = delete;
    Notifications& operator=(const Notifications&) = delete;

    bool show(const DesktopNotification& notification) final {
        if (bus_ == nullptr) {
            return false;
        }
        // The subclass gets a copy whose texts have passed validUtf8, so send never checks them
        // again.
        return send({.summary = validUtf8(notification.summary),
                     .body = validUtf8(notification.body),
                     .openLabel = validUtf8(notification.openLabel),
                     .critical = notification.critical});
    }

    // Two shown and one closed leaves open_ at 1, not answered; closing the second brings it to 0,
    // answered. Before anything is shown, shown_ is false, so an open_ of 0 alone does not count.
    bool answered() const override { return activation_.has_value() || (shown_ && open_ == 0); }
    const std::optional<NotificationActivation>& activation() const override { return activation_; }
    // Only the first activation is kept, so a notification activated after another counts here
    // only if it was dismissed.
    bool answered(std::size_t notification) const override {
        return (activation_ && activation_->notification == notification) ||
               dismissed_.contains(notification);
    }

protected:
    // Sends a notification whose texts are made fit to send, over a bus that is there.
    virtual bool send(const DesktopNotification& notification) = 0;

    // A call whose answer is of no use: the service forgets a notification it no longer has.
    void callWithoutAnswer(const char* name, const char* path, const char* interface,
                           const char* method, GVariant* parameters) const {
        // A null reply type accepts any answer and a null error pointer drops a failure; the call
        // takes the floating `parameters`.
        GVariant* reply =
            g_dbus_connection_call_sync(bus_, name, path, interface, method, parameters, nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
    }

    // Exposed so subclasses can make their own calls on the bus that show has already checked for
    // null.
    GDBusConnection* bus() const { return bus_; }
    const NotifyingApp& app() const { return app_; }

    // Every handler gets `this` as its data; no first-argument filter is set, so a handler sees
    // every matching signal the sender emits, not only those for this object's notifications.
    void subscribe(const char* sender, const char* interface, const char* member, const char* path,
                   GDBusSignalCallback callback) {
        subscriptions_.push_back(
            g_dbus_connection_signal_subscribe(bus_, sender, interface, member, path, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr));
    }

    // The place of the notification just shown.
    std::size_t opened() {
        // shown_ stays set from the first notification on; places count up from 0 in the order
        // notifications are shown.
        shown_ = true;
        ++open_;
        return count_++;
    }
    void closed(std::size_t notification, bool byThePerson) {
        // Keeps open_ at 0 at the least, whatever order the closes come in.
        if (open_ > 0) {
            --open_;
        }
        if (byThePerson) {
            dismissed_.insert(notification);
        }
    }
    void activated(std::size_t notification) {
        // A later activation leaves the first one, and the token it took, in place.
        if (!activation_) {
            activation_ = NotificationActivation{.token = token_, .notification = notification};
        }
    }
    // The token last received is the one the next activation takes, so it counts only when its
    // signal is handled before that activation's.
    void tokenArrived(std::string token) { token_ = std::move(token); }

private:
    NotifyingApp app_;
    GDBusConnection* bus_;
    std::vector<guint> subscriptions_;
    bool shown_ = false;
    int open_ = 0;
    std::string token_;
    // The place the next notification shown will get.
    std::size_t count_ = 0;
    std::optional<NotificationActivation> activation_;
    // Places of the notifications the person closed; activations are kept apart in activation_.
    std::set<std::size_t> dismissed_;
};

// The desktop's org.freedesktop.Notifications service (protocol version 1.2).
class FreedesktopNotifications final : public Notifications {
public:
    using Notifications::Notifications;

    // The capabilities are asked for only at the first send, so before any notification is shown
    // this is false.
    bool tellsOfClicks() const override { return capabilities_.actions; }

    void withdraw() override {
        // ids_ is cleared after the calls, so the NotificationClosed signals they bring,
        // dispatched later from the loop, find no id and count as no answer.
        for (const auto& [id, place] : ids_) {
            callWithoutAnswer(kFdoName, kFdoPath, kFdoName, "CloseNotification",
                              g_variant_new("(u)", id));
        }
        ids_.clear();
    }

private:
    bool send(const DesktopNotification& notification) override {
        // Done once per sender; subscribing before the Notify call lets a signal that comes during
        // the call be seen.
        if (!subscribed_) {
            // Before the first Notify: an answer may come before its reply is read.
            subscribe(kFdoName, kFdoName, "NotificationClosed", kFdoPath, &onClosed);
            subscribe(kFdoName, kFdoName, "ActionInvoked", kFdoPath, &onAction);
            subscribe(kFdoName, kFdoName, "ActivationToken", kFdoPath, &onToken);
            subscribed_ = true;
            // Asked once and kept for every later notification from this sender.
            capabilities_ = serviceCapabilities();
        }
        // Escaped only for a service that reads body markup, so a "<" or "&" in the text shows as
        // written. Both branches give a string that g_free releases.
        gchar* escaped = capabilities_.bodyMarkup
                             ? g_markup_escape_text(notification.body.c_str(), -1)
                             : g_strdup(notification.body.c_str());
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        // The actions array holds pairs of key and label: the "default" key, which a click on the
        // notification invokes, labelled with openLabel.
        g_variant_builder_add(&actions, "s", kDefaultAction);
        g_variant_builder_add(&actions, "s", notification.openLabel.c_str());
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                              g_variant_new_string(app().id.c_str()));
        // The notification service's urgency levels: 0 low, 1 normal, 2 critical.
        g_variant_builder_add(&hints, "{sv}", "urgency",
                              g_variant_new_byte(notification.critical ? 2 : 1));
        // Notify's arguments: the app's name, 0 as the id to replace (a new notification), the app
        // ID as icon, summary, body, actions, hints, and -1 so the service picks the timeout. A
        // reply not of type "(u)" counts as a failure.
        GVariant* reply = g_dbus_connection_call_sync(
            bus(), kFdoName, kFdoPath, kFdoName, "Notify",
            g_variant_new("(susssasa{sv}i)", app().name.c_str(), 0U, app().id.c_str(),
                          notification.summary.c_str(), escaped, &actions, &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
        g_free(escaped);
        if (reply == nullptr) {
            return false;
        }
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        // Maps the service's id to the place opened gives, so signals that name the id can be
        // turned into places.
        ids_[id] = opened();
        // Signals that came while the call was under way are dispatched later, from the loop.
        return true;
    }

    // What the service says it does; a service that does not answer does neither.
    struct Capabilities {
        bool bodyMarkup = false;
        bool actions = false;
    };

    Capabilities serviceCapabilities() const {
        GVariant* reply = g_dbus_connection_call_sync(
            bus(), kFdoName, kFdoPath, kFdoName, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
        // A service that fails or times out is taken to offer neither markup nor actions.
        if (reply == nullptr) {
            return {};
        }
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        Capabilities capabilities;
        const gchar* name = nullptr;
        // "&s" borrows each name from the reply, so the reply is freed only after the loop.
        while (g_variant_iter_next(names, "&s", &name)) {
            capabilities.bodyMarkup =
                capabilities.bodyMarkup || g_strcmp0(name, "body-markup") == 0;
            capabilities.actions = capabilities.actions || g_strcmp0(name, "actions") == 0;
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
        return capabilities;
    }

    static FreedesktopNotifications& self(gpointer data) {
        return *static_cast<FreedesktopNotifications*>(data);
    }

    static void onClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            return;
        }
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        // Ids not in ids_, such as those of withdrawn notifications or of other senders, are
        // ignored; erasing first means a second close of the same id changes nothing.
        if (const auto shown = self(data).ids_.find(id); shown != self(data).ids_.end()) {
            const std::size_t place = shown->second;
            self(data).ids_.erase(shown);
            self(data).closed(place, reason == kDismissedByTheUser);
        }
    }

    static void onAction(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            return;
        }
        guint32 id = 0;
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        const auto shown = self(data).ids_.find(id);
        // Any action other than the default one, which is the only one added, is ignored.
        if (shown != self(data).ids_.end() && g_strcmp0(action, kDefaultAction) == 0) {
            self(data).activated(shown->second);
        }
    }

    static void onToken(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            return;
        }
        guint32 id = 0;
        const gchar* token = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &token);
        // A token for an id that is not one of ours is dropped, so it cannot ride along with our
        // next activation.
        if (self(data).ids_.count(id) > 0) {
            self(data).tokenArrived(token);
        }
    }

    bool subscribed_ = false;
    Capabilities capabilities_;
    // The notifications still open, with their places.
    std::map<guint32, std::size_t> ids_;
};

// The desktop portal's notifications, for an app in a sandbox. The portal reports activations
// only, never that a notification was closed.
class PortalNotifications final : public Notifications {
public:
    using Notifications::Notifications;

    // The portal always reports activation of a notification's default action, so a click can
    // always be answered.
    bool tellsOfClicks() const override { return true; }

    void withdraw() override {
        // The portal names notifications by the string ids this sender made up.
        for (const auto& [id, place] : ids_) {
            callWithoutAnswer(kPortalName, kPortalPath, kPortalInterface, "RemoveNotification",
                              g_variant_new("(s)", id.c_str()));
        }
        ids_.clear();
    }

private:
    bool send(const DesktopNotification& notification) override {
        if (!subscribed_) {
            subscribe(kPortalName, kPortalInterface, "ActionInvoked", kPortalPath, &onAction);
            subscribed_ = true;
        }
        // The counter starts at 1, so the first id is the app ID followed by ".build-1", then
        // ".build-2", unique within this sender.
        const std::string id = app().id + ".build-" + std::to_string(++portalCount_);
        GVariantBuilder content;
        g_variant_builder_init(&content, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&content, "{sv}", "title",
                              g_variant_new_string(notification.summary.c_str()));
        g_variant_builder_add(&content, "{sv}", "body",
                              g_variant_new_string(notification.body.c_str()));
        // Names the action the portal reports in ActionInvoked when the notification itself is
        // clicked.
        g_variant_builder_add(&content, "{sv}", "default-action",
                              g_variant_new_string(kDefaultAction));
        // Without the key the portal's own default priority applies.
        if (notification.critical) {
            g_variant_builder_add(&content, "{sv}", "priority", g_variant_new_string("urgent"));
        }
        GVariant* reply = g_dbus_connection_call_sync(
            bus(), kPortalName, kPortalPath, kPortalInterface, "AddNotification",
            g_variant_new("(sa{sv})", id.c_str(), &content), nullptr, G_DBUS_CALL_FLAGS_NONE,
            kCallTimeoutMs, nullptr, nullptr);
        if (reply == nullptr) {
            return false;
        }
        g_variant_unref(reply);
        // The portal sends no close, so ids_ loses entries only in withdraw and open_ stays above
        // 0: answered() here turns true only through an activation.
        ids_[id] = opened();
        return true;
    }

    static void onAction(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssav)"))) {
            return;
        }
        auto& self = *static_cast<PortalNotifications*>(data);
        const gchar* id = nullptr;
        const gchar* action = nullptr;
        // "@av" with a null target skips the action's parameters, which this sender does not use.
        g_variant_get(parameters, "(&s&s@av)", &id, &action, nullptr);
        // The borrowed id is turned into a std::string for the lookup.
        const auto shown = self.ids_.find(id);
        if (shown != self.ids_.end() && g_strcmp0(action, kDefaultAction) == 0) {
            self.activated(shown->second);
        }
    }

    bool subscribed_ = false;
    int portalCount_ = 0;
    std::map<std::string, std::size_t> ids_;
};

}  // namespace

std::unique_ptr<DesktopNotifications> makeDesktopNotifications(NotifyingApp app, bool sandboxed) {
    if (sandboxed) {
        return std::make_unique<PortalNotifications>(std::move(app));
    }
    return std::make_unique<FreedesktopNotifications>(std::move(app));
}

bool runningSandboxed() {
    // Only the presence of the file is checked; its contents are not read.
    return fileExists("/.flatpak-info");
}

}  // namespace orvalia
