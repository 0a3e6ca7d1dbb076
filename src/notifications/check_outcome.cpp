// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/check_outcome.h"

#include "catalog/picker_rows.h"
#include "platform/utf8.h"

namespace orvalia {

namespace {

// outcomeLine indexes kHoldReasonTexts by a reason's value, so each entry must sit at its own
// enumerator's index. The table's size must also equal KnownBuildsUnkept's value plus one; the
// static_assert below checks both at compile time.
constexpr bool tableInReasonOrder() {
    for (std::size_t i = 0; i < std::size(kHoldReasonTexts); ++i) {
        if (static_cast<std::size_t>(kHoldReasonTexts[i].reason) != i) {
            return false;
        }
    }
    return static_cast<std::size_t>(HoldReason::KnownBuildsUnkept) + 1 ==
           std::size(kHoldReasonTexts);
}
static_assert(tableInReasonOrder(), "kHoldReasonTexts lists each HoldReason once, in order");

// Join puts a label that holds line ends on one line, which keeps the outcome a single line.
std::string name(const NewBuild& build) {
    return shownText(buildLabel(build.key), TextLines::Join);
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            // "and" goes only before the last item, so three items give "A, B and C". One item
            // gets no separator, and no items give an empty text.
            text += i + 1 == items.size() ? " and " : ", ";
        }
        text += items[i];
    }
    return text;
}

}  // namespace

std::string outcomeLine(const CheckOutcome& outcome) {
    if (outcome.announced.empty() && outcome.heldBack.empty()) {
        return "Nothing new.";
    }
    std::vector<std::string> announced;
    for (const NewBuild& build : outcome.announced) {
        announced.push_back(name(build));
    }
    std::vector<std::string> held;
    for (const HeldBack& hold : outcome.heldBack) {
        held.push_back(name(hold.build) + " (" +
                       std::string(kHoldReasonTexts[static_cast<std::size_t>(hold.reason)].text) +
                       ")");
    }
    std::string line;
    if (!announced.empty()) {
        line = "Announced " + listed(announced);
    }
    if (!held.empty()) {
        // Held builds follow the announced ones after "; ", or start the line when none was
        // announced, as in "Held back X (reason)."
        line += (line.empty() ? "Held back " : "; held back ") + listed(held);
    }
    return line + ".";
}

}  // namespace orvalia
