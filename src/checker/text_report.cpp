// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/text_report.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdio>

#include "catalog/picker_rows.h"
#include "catalog/signature_check.h"
#include "details/update_check.h"
#include "platform/utf8.h"

namespace orvalia::checker {

namespace {

// Lines of a changelog and builds of a group shown before the rest is summed up.
constexpr std::size_t kChangelogLinesShown = 40;
// The number of builds named for each group in the picker section before joinKeys sums up the
// rest; TextOptions::allBuilds lifts this limit.
constexpr std::size_t kGroupBuildsShown = 12;

std::string hexEscape(const char* format, unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Wraps text in ANSI SGR escape sequences when colour is on. With colour off, each method returns
// the text unchanged, so uncoloured lines hold no escape bytes.
class Painter {
public:
    explicit Painter(bool colour) : colour_(colour) {}

    std::string bold(std::string_view text) const { return paint("1", text); }
    std::string dim(std::string_view text) const { return paint("2", text); }
    std::string red(std::string_view text) const { return paint("1;31", text); }
    std::string yellow(std::string_view text) const { return paint("1;33", text); }
    std::string green(std::string_view text) const { return paint("1;32", text); }

private:
    std::string paint(std::string_view code, std::string_view text) const {
        if (!colour_) {
            return std::string(text);
        }
        // Each painted span ends with the reset sequence, so a colour never carries over into the
        // text that follows it on the line.
        return "\x1B[" + std::string(code) + "m" + std::string(text) + "\x1B[0m";
    }

    bool colour_;
};

// A value from the catalog in quotes, made printable for a terminal.
std::string quoted(std::string_view text) {
    return inQuotes(printable(text));
}

// For example, plural(1, "build", "builds") gives "1 build" and plural(0, "build", "builds") gives
// "0 builds".
std::string plural(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Joins at most `limit` keys, each passed through printable. With 15 keys and a limit of 12, the
// twelfth key is followed by " and 3 more".
std::string joinKeys(const std::vector<std::string>& keys, std::size_t limit) {
    std::string line;
    const std::size_t shown = std::min(keys.size(), limit);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) {
            line += ", ";
        }
        line += printable(keys[i]);
    }
    if (shown < keys.size()) {
        line += " and " + std::to_string(keys.size() - shown) + " more";
    }
    return line;
}

// A text as it appears on screen, one printed line per line of the text, behind a gutter so
// that empty lines and the text's own indentation stay visible.
void addPanelText(std::vector<std::string>& lines, const Painter& painter, std::string_view text,
                  std::size_t maxLines) {
    std::size_t shown = 0;
    std::size_t start = 0;
    for (;;) {
        // Splits on '\n' only. A '\r' just before it is dropped below, so CRLF text shows like LF
        // text; any other '\r' goes through printable as "\\r".
        const std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // At the cut-off, the current line and each line after it are counted instead of printed.
        // With maxLines 1 and the text "a\nb\nc", "a" is printed, rest starts at 1 for "b", and
        // the newline after "b" adds one, giving "… 2 more lines".
        if (shown == maxLines) {
            std::size_t rest = 1;
            for (std::size_t at = end; at != std::string_view::npos; at = text.find('\n', at + 1)) {
                ++rest;
            }
            lines.push_back("    " + painter.dim("|") + " … " +
                            plural(rest, "more line", "more lines"));
            return;
        }
        // A non-empty line gets a space after the gutter. printable turns tabs and control
        // characters into escapes, so each line of the text stays on one printed line.
        lines.push_back("    " + painter.dim("|") + (line.empty() ? "" : " " + printable(line)));
        ++shown;
        if (end == std::string_view::npos) {
            return;
        }
        start = end + 1;
    }
}

// Decides nothing itself: it reports the build's updateAlert, the announced helper version against
// kHelperVersion, and whether the helper request is refused.
std::string updateAlertLine(const BuildDetails& build, const Painter& painter) {
    const std::string own = std::to_string(kHelperVersion);
    if (!build.updateAlert) {
        return "no (\"helperver\" is " + quoted(build.announcedHelperVersion) +
               ", the helper is version " + own + ")";
    }
    return painter.yellow("yes") + " (\"helperver\" reads as " +
           quoted(build.announcedHelperVersion) + ", the helper is version " + own +
           "); \"Yes\" hands over " + printable(build.helperRequest) +
           (build.helperRequestAccepted ? "" : " (" + build.helperRefusal + ": nothing happens)");
}

void addBuild(std::vector<std::string>& lines, const Painter& painter, const BuildDetails& build) {
    if (!build.hasEntry) {
        lines.push_back("    " + painter.red("no entry") +
                        ": the catalog holds no dictionary under this key, so no details panel");
        return;
    }
    // The title and the size get one printed line each, and the changelog gets up to
    // kChangelogLinesShown. A line end inside the title therefore shows as "… 1 more line".
    addPanelText(lines, painter, build.title, 1);
    addPanelText(lines, painter, build.changelog, kChangelogLinesShown);
    addPanelText(lines, painter, build.size, 1);
    lines.push_back("    Update alert: " + updateAlertLine(build, painter));
    lines.push_back("    Install hands over: " + printable(build.installRequest) +
                    (build.installRequestAccepted
                         ? ""
                         : " " + painter.red("(" + build.installRefusal + ": nothing happens)")));
}

// What the background check does with a staged, held or critical build.
std::string phaseText(const BuildPhase& phase, const Painter& painter) {
    // Held is tested first, so a build that is both held and critical is shown as held.
    if (phase.heldBecause) {
        return painter.red("held for every install") + ": " + printable(*phase.heldBecause);
    }
    if (phase.critical) {
        return painter.yellow("critical") + ": every install is told at its next check" +
               (phase.rolloutGiven
                    ? ", whatever its rollout (" + std::to_string(phase.rollout.value_or(0)) + " %)"
                    : "");
    }
    // A build with no rollout given reads as 0 %, which is reported as held for every install.
    const unsigned percent = phase.rollout.value_or(0);
    return "rollout " + std::to_string(percent) + " %" +
           (percent == 0 ? ": held for every install" : "");
}

void addScreen(std::vector<std::string>& lines, const Painter& painter, const CatalogReport& report,
               const TextOptions& options) {
    lines.emplace_back();
    lines.push_back(painter.bold("What the app shows"));
    // An empty order means the app has nothing to list, so the rest of the screen section is
    // skipped.
    if (report.order.empty()) {
        lines.push_back("  \"No versions available\" (the picker button and the sheet are absent)");
        return;
    }
    // The first entry of report.builds is the one shown on the picker button and in the details
    // panel. The last section starts at index 1, so this build is not printed twice.
    const BuildDetails& first = report.builds.front();
    lines.push_back("  Picker button and details panel: " + printable(first.key));
    addBuild(lines, painter, first);

    lines.emplace_back();
    lines.push_back(painter.bold("Version picker"));
    lines.push_back("  " + std::string(pickerText(PickerText::Releases)) +
                    (report.releaseGroups.empty() ? ": none" : ""));
    // SIZE_MAX makes joinKeys list every key, since the minimum of the size and SIZE_MAX is always
    // the size.
    const std::size_t limit = options.allBuilds ? SIZE_MAX : kGroupBuildsShown;
    for (const ReleaseGroup& group : report.releaseGroups) {
        lines.push_back("    " + printable(releaseGroupLabel(group.name)) + ": " +
                        joinKeys(group.builds, limit));
    }
    lines.push_back("  " + std::string(pickerText(PickerText::NightlyBuilds)));
    lines.push_back("    " + std::string(kNightlyGroupLabel) + ": " +
                    (report.nightlyBuilds.empty() ? std::string("(empty)")
                                                  : joinKeys(report.nightlyBuilds, limit)));
    if (!report.listedNowhere.empty()) {
        lines.push_back("  Listed nowhere: " + joinKeys(report.listedNowhere, limit));
    }

    // Only builds that have a phase entry are listed, and the whole section is left out when no
    // build has one.
    if (!report.phases.empty()) {
        lines.emplace_back();
        lines.push_back(painter.bold("Background check") +
                        " (the window lists every build whatever these say)");
        for (const BuildPhase& phase : report.phases) {
            lines.push_back("  " + printable(phase.key) + ": " + phaseText(phase, painter));
        }
    }

    if (report.builds.size() > 1) {
        lines.emplace_back();
        lines.push_back(painter.bold("Every listed build"));
        for (std::size_t i = 1; i < report.builds.size(); ++i) {
            lines.push_back("  " + printable(report.builds[i].key));
            addBuild(lines, painter, report.builds[i]);
        }
    }
}

// A loaded XML catalog of 2048 bytes with three builds in order reads "XML property list, 2048
// bytes, 3 builds listed". The form is left out when the body is not a property list at all.
std::string describeBody(const CatalogReport& report) {
    std::string form;
    if (report.outcome != CatalogReport::Outcome::NotPropertyList) {
        form = report.binaryForm ? "binary property list, " : "XML property list, ";
    }
    std::string text = form + plural(report.bodyBytes, "byte", "bytes");
    if (report.outcome == CatalogReport::Outcome::Loaded) {
        text += ", " + plural(report.order.size(), "build", "builds") + " listed";
    }
    return text;
}

std::string signatureLine(const SignatureSummary& signature, const Painter& painter) {
    std::string line = painter.bold("Signature: ") + printable(signature.source);
    if (!signature.accepted) {
        return line + " " + painter.red("refused") + ": " + printable(signature.reason);
    }
    // An accepted signature lists its key id (empty when none is given), the --public-key it was
    // checked with if one was given, and the Ed25519 mode. The trusted comment and the expiry
    // follow only when present.
    line += " " + painter.green("good") + " (key " + signature.keyId.value_or("") +
            (signature.signedWith ? " from --public-key " + printable(*signature.signedWith) : "") +
            ", " + (signature.prehashed ? "prehashed" : "pure") + " Ed25519";
    if (signature.trustedComment) {
        line += ", trusted comment " + quoted(*signature.trustedComment);
    }
    if (signature.expires) {
        line += ", expires " + utcTime(*signature.expires);
    }
    return line + ")";
}

}  // namespace

// Walks the text one UTF-8 sequence at a time with utf8proc_iterate. A byte that starts no valid
// sequence is escaped on its own and the walk moves on by one byte, so one bad byte never swallows
// the valid text after it.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t length =
            utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &c);
        if (length <= 0) {
            out += hexEscape("\\x%02X", bytes[at]);
            ++at;
            continue;
        }
        // The three common controls get their C escapes. These tests come before the general
        // control test, so '\n' prints as "\\n" and not as "\\x0A".
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += hexEscape("\\x%02X", static_cast<unsigned>(c));
        } else if ((c >= 0x80 && c <= 0x9F) || isBidiControl(static_cast<char32_t>(c))) {
            out += hexEscape("\\u{%X}", static_cast<unsigned>(c));
        } else {
            // Every other character is copied as its own bytes, so text that is already printable
            // comes out byte for byte the same.
            out.append(text.substr(at, static_cast<std::size_t>(length)));
        }
        at += static_cast<std::size_t>(length);
    }
    return out;
}

std::vector<std::string> textReport(const CatalogReport& report, const TextOptions& options) {
    const Painter painter(options.colour);
    std::vector<std::string> lines;
    const std::string source = painter.bold("Catalog: ") + printable(report.source);
    // An unreadable catalog gets only its source, the app's line if there is one, and the read
    // error; no findings or summary follow.
    if (report.outcome == CatalogReport::Outcome::Unreadable) {
        lines.push_back(source);
        if (report.appLine) {
            lines.push_back("The app prints: " + printable(*report.appLine));
        }
        lines.push_back(painter.red("Could not read the catalog: ") + printable(report.readError));
        return lines;
    }
    lines.push_back(source + " (" + describeBody(report) + ")");
    if (report.signature) {
        lines.push_back(signatureLine(*report.signature, painter));
    }
    if (report.appLine) {
        lines.push_back("The app prints: " + printable(*report.appLine));
    }
    if (report.outcome == CatalogReport::Outcome::Loaded) {
        // A refused signature does not suppress the screen section; the note says the screen is
        // described as it would be once the signature is accepted.
        if (report.signature && !report.signature->accepted) {
            lines.push_back(
                "The app refuses the catalog for its signature and shows no builds; once it is "
                "signed right, the app shows:");
        }
        addScreen(lines, painter, report, options);
    } else {
        lines.push_back(
            "The app shows no builds: it stays on \"Loading Data from Server\", or keeps the "
            "catalog it had before a refresh.");
    }

    lines.emplace_back();
    // Notes count towards neither total, so a report that holds only notes still ends with the
    // ready-to-publish line.
    const std::size_t errors = report.count(Severity::Error);
    const std::size_t warnings = report.count(Severity::Warning);
    if (!report.findings.empty()) {
        lines.push_back(painter.bold("Findings"));
        for (const Finding& finding : report.findings) {
            // Each label is padded to seven characters, so the messages of all findings start in
            // the same column.
            const std::string label = finding.severity == Severity::Error ? painter.red("error  ")
                                      : finding.severity == Severity::Warning
                                          ? painter.yellow("warning")
                                          : painter.dim("note   ");
            const std::string key = finding.key ? "[" + printable(*finding.key) + "] " : "";
            const std::string where =
                finding.line ? ", line " + std::to_string(*finding.line) : std::string();
            lines.push_back("  " + label + " " + key + printable(finding.message) + " " +
                            painter.dim("(" + finding.code + where + ")"));
        }
        lines.emplace_back();
    }
    const std::string counts =
        plural(errors, "error", "errors") + ", " + plural(warnings, "warning", "warnings");
    // Errors decide the verdict before warnings: one error and five warnings read "1 error, 5
    // warnings: fix the errors before publishing."
    if (errors > 0) {
        lines.push_back(painter.red(counts) + ": fix the errors before publishing.");
    } else if (warnings > 0) {
        lines.push_back(painter.yellow(counts) +
                        ": the app works, but check that this is what you meant.");
    } else {
        lines.push_back(painter.green("No errors or warnings.") + " Ready to publish.");
    }
    return lines;
}

std::vector<std::string> findingLines(const CatalogReport& report) {
    std::vector<std::string> lines;
    for (const Finding& finding : report.findings) {
        const std::string where =
            printable(report.source) + (finding.line ? ":" + std::to_string(*finding.line) : "");
        lines.push_back(where + ": " + std::string(severityName(finding.severity)) + ": " +
                        printable(keyedMessage(finding)) + " (" + finding.code + ")");
    }
    return lines;
}

}  // namespace orvalia::checker
