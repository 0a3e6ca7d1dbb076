// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"

namespace orvalia::checker {

enum class Severity {
    Error,    // the app shows nothing, or a build cannot be installed
    Warning,  // the app works, but not as the publisher likely meant
};

// One thing wrong with a catalog, tied to the key it concerns (absent for the document as a
// whole; an entry key may itself be empty). `code` is a stable name for scripts; `message` is one
// line for people.
struct Finding {
    Severity severity = Severity::Error;
    std::string code;
    std::optional<std::string> key;
    std::string message;
    // The line (from 1) of the XML catalog where the entry or listing concerned stands.
    std::optional<std::size_t> line = std::nullopt;
};

// What the catalog's signature turned out to be, when it was checked.
struct SignatureSummary {
    std::string source;  // the .minisig file or address
    bool accepted = false;
    std::string reason;  // why the app refuses the catalog, when it does
    // Set when the file could be read as a signature.
    std::optional<std::string> keyId;
    bool prehashed = true;
    std::optional<std::string> trustedComment;
    std::optional<std::uint64_t> timestamp;
};

// What the details panel shows for one listed build.
struct BuildDetails {
    std::string key;
    bool hasEntry = false;  // false: the catalog holds no dictionary under the key
    // The panel's three texts, exactly as the app forms them.
    std::string title;
    std::string changelog;
    std::string size;
    // The update check: the announced "helperver" text and whether the alert appears.
    std::string announcedHelperVersion;
    bool updateAlert = false;
    // The requests that "Install" and the update alert's "Yes" hand to the installer, and
    // whether the URL parser takes them (when it does not, the button does nothing).
    std::string installRequest;
    bool installRequestAccepted = false;
    std::string helperRequest;
    bool helperRequestAccepted = false;
};

// A release group as the version picker sheet shows it: its name and its builds in list order.
struct ReleaseGroup {
    std::string name;
    std::vector<std::string> builds;
};

// What the checker found out about one catalog.
struct CatalogReport {
    enum class Outcome {
        Unreadable,         // no bytes: the file could not be read or the download failed
        NotPropertyList,    // the app prints its parse line and shows nothing
        RootNotDictionary,  // the app drops the document silently
        NoOrder,            // the app drops the document silently
        Loaded,             // the app shows the catalog
    };

    std::string source;  // the file, "-" or the address as given
    Outcome outcome = Outcome::Unreadable;
    std::string readError;  // why the input could not be read, when Unreadable
    // The line the app itself prints for this body, if any ("Error parsing Plist: ..." or
    // "Error fetching Plist data: ...").
    std::optional<std::string> appLine;
    std::size_t bodyBytes = 0;
    bool binaryForm = false;

    // The main screen, when Loaded.
    std::vector<std::string> order;
    std::vector<ReleaseGroup> releaseGroups;
    std::vector<std::string> nightlyBuilds;
    std::vector<std::string> listedNowhere;  // listed in "order" but in no section of the sheet
    // The details of the selected build first, then (with every build asked for) those of each
    // further listed key, once each, in list order.
    std::vector<BuildDetails> builds;

    std::vector<Finding> findings;

    // Set when the catalog was checked against a public key.
    std::optional<SignatureSummary> signature;

    std::size_t count(Severity severity) const;
};

struct CheckOptions {
    bool allBuilds = false;  // details of every listed build, not only the selected one
};

// Checks a catalog body the way the app reads it: the parse and shape checks, the grouping and
// membership of the version picker, each entry's text values, the update check and the
// installer requests. Runs in time linear in the size of the catalog.
CatalogReport checkCatalog(std::span<const char> body, const CheckOptions& options = {});

// Checks what a download produced: a body is checked as above; no body is Unreadable, with the
// line the app prints for a failed download.
CatalogReport checkDownload(const HttpResult& result, const CheckOptions& options = {});

// The exit status for a report: 2 when the input could not be read, 1 with errors (or, when
// `warningsFail`, with warnings), otherwise 0.
int exitStatus(const CatalogReport& report, bool warningsFail = false);

}  // namespace orvalia::checker
