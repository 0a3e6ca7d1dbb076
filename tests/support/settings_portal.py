# SPDX-FileCopyrightText: The Orvalia Helper authors
# SPDX-License-Identifier: MIT
"""The desktop portal's Settings interface as a python3-dbusmock template: it answers Read,
ReadOne and ReadAll from the settings it holds, records every call (dbusmock's GetCalls), and
announces a change made through its mock interface (SetSetting) with SettingChanged, as a desktop
does when the person changes the setting.

Parameters (JSON): {"settings": {"org.freedesktop.appearance": {"color-scheme": 1}},
"answer-delay": 2}: the settings' numbers are held as the portal's uint32 values; the delay (in
seconds, none by default) holds back every answer to a read, as a portal that is still starting.
"""
import dbus
import dbus.service
from dbusmock import MOCK_IFACE

BUS_NAME = "org.freedesktop.portal.Desktop"
MAIN_OBJ = "/org/freedesktop/portal/desktop"
MAIN_IFACE = "org.freedesktop.portal.Settings"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.settings = {
        namespace: {key: dbus.UInt32(value) for key, value in values.items()}
        for namespace, values in parameters.get("settings", {}).items()
    }
    mock.answer_delay = parameters.get("answer-delay", 0)
    wait = "__import__('time').sleep(self.answer_delay)\n"
    mock.AddProperty(MAIN_IFACE, "version", dbus.UInt32(2))
    mock.AddMethods(MAIN_IFACE, [
        ("ReadAll", "as", "a{sa{sv}}",
         wait + "ret = dbus.Dictionary({}, signature='sa{sv}')\n"
         "for namespace, values in self.settings.items():\n"
         "    if not args[0] or namespace in args[0]:\n"
         "        ret[namespace] = dbus.Dictionary(values, signature='sv')\n"),
        ("ReadOne", "ss", "v", wait + "ret = self.settings[args[0]][args[1]]"),
        # The first version's Read wraps the value in a second variant.
        ("Read", "ss", "v", wait + "ret = dbus.types.Variant(self.settings[args[0]][args[1]])"),
    ])


@dbus.service.method(MOCK_IFACE, in_signature="ssv", out_signature="")
def SetSetting(self, namespace, key, value):
    """Changes a setting and announces it, as the desktop does; `value` is held as it comes."""
    self.settings.setdefault(namespace, {})[key] = value
    self.EmitSignal(MAIN_IFACE, "SettingChanged", "ssv", [namespace, key, value])
