// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QWindow>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_instance.h"

namespace orvalia {

// How long a compositor has to show a window it was asked to activate before the window is
// shown anew (Wayland).
inline constexpr std::chrono::milliseconds kActivationGrace{500};

// Brings the window back from minimised and to the front with the keyboard focus, as a later
// start or a launcher's activation asks, with the permission the desktop gave for it.
//
// On X11 the startup notification ID (or the activation token) names the launch: its time lets
// the window manager give the focus, and the launch's feedback ends. On Wayland the activation
// token goes to the compositor; where the compositor cannot activate a window (it lacks the
// protocol, or refused the token) and the window stays hidden, it is shown anew, which every
// compositor maps in front.
void bringWindowForward(QWindow* window, const ActivationRequest& request);

// The X server time at which a launch started, from its startup notification ID ("…_TIME1234");
// none when the ID carries no time.
std::optional<std::uint32_t> launchTime(std::string_view startupId);

}  // namespace orvalia
