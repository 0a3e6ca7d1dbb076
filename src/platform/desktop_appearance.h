// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

namespace orvalia {

// The appearance a person chose in the desktop's settings, as desktops publish it over the
// Settings portal (org.freedesktop.appearance).
enum class ColorScheme {
    NoPreference,  // the app's own palette decides
    Dark,
    Light,
};

struct AppearancePreference {
    ColorScheme colorScheme = ColorScheme::NoPreference;
    bool highContrast = false;

    bool operator==(const AppearancePreference&) const = default;
};

// Follows the desktop's appearance preference: read once when made, then each change the portal
// announces. Without a session bus or a portal the preference stays "none" and never changes.
class DesktopAppearance {
public:
    using OnChange = std::function<void(const AppearancePreference&)>;

    virtual ~DesktopAppearance() = default;

    virtual AppearancePreference preference() const = 0;
    // Called on each change of the preference, on the GLib main context of the thread that made
    // this object (the app's event loop); never after this object is gone.
    virtual void setOnChange(OnChange onChange) = 0;
};

// Reads the Settings portal on the session bus. A portal that has not answered within a second
// (one still starting) leaves no preference at first; its answer applies when it comes.
std::unique_ptr<DesktopAppearance> watchDesktopAppearance();

}  // namespace orvalia
