// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

class QAccessibleInterface;

namespace orvalia {

// Tells screen readers that a row opened or closed. Qt 6.4's bridge to the accessibility bus
// (AT-SPI) passes on changes of the checked, active and enabled states only, so this one goes
// out on the bridge's own connection, from the object the bridge names for the row; without a
// screen reader listening it does nothing.
void tellExpandedChanged(QAccessibleInterface* row, bool expanded);

}  // namespace orvalia
