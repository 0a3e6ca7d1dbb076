// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalia::checker {

enum class Severity {
    Error,    // the app shows nothing, or a build cannot be installed
    Warning,  // the app works, but not as the publisher likely meant
    Note,     // the app works as meant; a practice worth taking up
};

// What a finding is about, which decides the line of an XML catalog it is shown at.
enum class Concern {
    Document,  // the body or its signature as a whole: no line
    Order,     // the "order" array itself: the line of its key
    Listing,   // how "order" lists a key: the line of the listing, else of the key's entry
    Entry,     // a top-level key and its value: the line of the key, else of its listing
};

// Every kind of finding the checker reports.
enum class FindingCode {
    BodyEmpty,
    BodyHtml,
    BodyJson,
    BodyNotPlist,
    BodyOverLimit,
    RootNotDictionary,
    OrderMissing,
    OrderNotArray,
    OrderNotStrings,
    OrderEmpty,
    EntryMissing,
    DuplicateKey,
    NoGroup,
    OddGroupName,
    NightlyCase,
    TextMissing,
    TextNotString,
    ChangelogTooLong,
    TextNotUtf8,
    TextControl,
    HelperverMissing,
    HelperverNotString,
    HelperverNotDecimal,
    LinkMissing,
    LinkNotString,
    LinkRejected,
    LinkNotAbsolute,
    LinkNotHttps,
    LinkSplitsRequest,
    UnreachableEntry,
    StrayValue,
    SignatureMissing,
    SignatureMalformed,
    SignatureForeignKey,
    SignatureMismatch,
    SignatureCommentMismatch,
    SignatureNoTimestamp,
    SignatureFuture,
    RolloutNotPercent,
    CriticalNotBoolean,
    SignatureExpired,
    SignatureExpiresSoon,
    ExpiryMissing,
    MirrorsNotArray,
    MirrorNotHttps,
    MirrorsOverLimit,
    MirrorDuplicate,
    MirrorIsHost,
    MirrorUnreachable,
    MirrorRefused,
    MirrorExpired,
    MirrorBehind,
};

// A kind of finding: its stable name for scripts, the severity it has, and what it concerns.
struct FindingKind {
    FindingCode code;
    std::string_view name;
    Severity severity;
    Concern concern;
};

// The one table of finding kinds, which every output and the XML line scan read. A link's
// findings are errors where the link is used; a helper link that the update alert does not offer
// yet has them as warnings.
inline constexpr FindingKind kFindingKinds[] = {
    {FindingCode::BodyEmpty, "body-empty", Severity::Error, Concern::Document},
    {FindingCode::BodyHtml, "body-html", Severity::Error, Concern::Document},
    {FindingCode::BodyJson, "body-json", Severity::Error, Concern::Document},
    {FindingCode::BodyNotPlist, "body-not-plist", Severity::Error, Concern::Document},
    {FindingCode::BodyOverLimit, "body-over-limit", Severity::Error, Concern::Document},
    {FindingCode::RootNotDictionary, "root-not-dictionary", Severity::Error, Concern::Document},
    {FindingCode::OrderMissing, "order-missing", Severity::Error, Concern::Order},
    {FindingCode::OrderNotArray, "order-not-array", Severity::Error, Concern::Order},
    {FindingCode::OrderNotStrings, "order-not-strings", Severity::Error, Concern::Order},
    {FindingCode::OrderEmpty, "order-empty", Severity::Warning, Concern::Order},
    {FindingCode::EntryMissing, "entry-missing", Severity::Error, Concern::Listing},
    {FindingCode::DuplicateKey, "duplicate-key", Severity::Warning, Concern::Listing},
    {FindingCode::NoGroup, "no-group", Severity::Warning, Concern::Listing},
    {FindingCode::OddGroupName, "odd-group-name", Severity::Warning, Concern::Listing},
    {FindingCode::NightlyCase, "nightly-case", Severity::Warning, Concern::Listing},
    {FindingCode::TextMissing, "text-missing", Severity::Warning, Concern::Entry},
    {FindingCode::TextNotString, "text-not-string", Severity::Warning, Concern::Entry},
    {FindingCode::ChangelogTooLong, "changelog-too-long", Severity::Warning, Concern::Entry},
    {FindingCode::TextNotUtf8, "text-not-utf8", Severity::Warning, Concern::Entry},
    {FindingCode::TextControl, "text-control", Severity::Warning, Concern::Entry},
    {FindingCode::HelperverMissing, "helperver-missing", Severity::Warning, Concern::Entry},
    {FindingCode::HelperverNotString, "helperver-not-string", Severity::Warning, Concern::Entry},
    {FindingCode::HelperverNotDecimal, "helperver-not-decimal", Severity::Warning, Concern::Entry},
    {FindingCode::LinkMissing, "link-missing", Severity::Error, Concern::Entry},
    {FindingCode::LinkNotString, "link-not-string", Severity::Error, Concern::Entry},
    {FindingCode::LinkRejected, "link-rejected", Severity::Error, Concern::Entry},
    {FindingCode::LinkNotAbsolute, "link-not-absolute", Severity::Error, Concern::Entry},
    {FindingCode::LinkNotHttps, "link-not-https", Severity::Warning, Concern::Entry},
    {FindingCode::LinkSplitsRequest, "link-splits-request", Severity::Warning, Concern::Entry},
    {FindingCode::UnreachableEntry, "unreachable-entry", Severity::Warning, Concern::Entry},
    {FindingCode::StrayValue, "stray-value", Severity::Warning, Concern::Entry},
    {FindingCode::SignatureMissing, "signature-missing", Severity::Error, Concern::Document},
    {FindingCode::SignatureMalformed, "signature-malformed", Severity::Error, Concern::Document},
    {FindingCode::SignatureForeignKey, "signature-foreign-key", Severity::Error, Concern::Document},
    {FindingCode::SignatureMismatch, "signature-mismatch", Severity::Error, Concern::Document},
    {FindingCode::SignatureCommentMismatch, "signature-comment-mismatch", Severity::Error,
     Concern::Document},
    {FindingCode::SignatureNoTimestamp, "signature-no-timestamp", Severity::Error,
     Concern::Document},
    {FindingCode::SignatureFuture, "signature-future", Severity::Error, Concern::Document},
    {FindingCode::RolloutNotPercent, "rollout-not-percent", Severity::Error, Concern::Entry},
    {FindingCode::CriticalNotBoolean, "critical-not-boolean", Severity::Warning, Concern::Entry},
    {FindingCode::SignatureExpired, "signature-expired", Severity::Error, Concern::Document},
    {FindingCode::SignatureExpiresSoon, "signature-expires-soon", Severity::Warning,
     Concern::Document},
    {FindingCode::ExpiryMissing, "expiry-missing", Severity::Note, Concern::Document},
    {FindingCode::MirrorsNotArray, "mirrors-not-array", Severity::Error, Concern::Entry},
    {FindingCode::MirrorNotHttps, "mirror-not-https", Severity::Error, Concern::Entry},
    {FindingCode::MirrorsOverLimit, "mirrors-over-limit", Severity::Error, Concern::Entry},
    {FindingCode::MirrorDuplicate, "mirror-duplicate", Severity::Warning, Concern::Entry},
    {FindingCode::MirrorIsHost, "mirror-is-host", Severity::Warning, Concern::Entry},
    // What `mirrors` finds of a mirror's copy: no line, as for the signature.
    {FindingCode::MirrorUnreachable, "mirror-unreachable", Severity::Error, Concern::Document},
    {FindingCode::MirrorRefused, "mirror-refused", Severity::Error, Concern::Document},
    {FindingCode::MirrorExpired, "mirror-expired", Severity::Error, Concern::Document},
    {FindingCode::MirrorBehind, "mirror-behind", Severity::Error, Concern::Document},
};

const FindingKind& findingKind(FindingCode code);
// The kind with that name; absent for a name the table does not hold.
const FindingKind* findingKind(std::string_view name);

// "error", "warning" or "note", as every output names a severity.
std::string_view severityName(Severity severity);

// One thing wrong with a catalog, tied to the key it concerns (absent for the document as a
// whole; an entry key may itself be empty). `code` is the kind's stable name for scripts;
// `message` is one line for people.
struct Finding {
    Severity severity = Severity::Error;
    std::string code;
    std::optional<std::string> key;
    std::string message;
    // The line (from 1) of the XML catalog where the entry or listing concerned stands.
    std::optional<std::size_t> line = std::nullopt;
};

// A finding of the kind, with the severity the table gives it.
Finding makeFinding(FindingCode code, std::optional<std::string> key, std::string message);

// A finding's message with the entry key it concerns in front, as one-line outputs write it.
std::string keyedMessage(const Finding& finding);

// A text in double quotes, as findings and reports name a value. Text that goes to a terminal
// is made printable first.
std::string inQuotes(std::string_view text);

// A size as people read it: "128 MiB", "16 KiB", or bytes.
std::string sizeText(std::size_t bytes);

// What the catalog's signature turned out to be, when it was checked.
struct SignatureSummary {
    std::string source;  // the .minisig file or address
    bool accepted = false;
    std::string reason;  // why the app refuses the catalog, when it does
    // What the signature says of itself, set only when it is accepted.
    std::optional<std::string> keyId;
    bool prehashed = true;
    std::optional<std::string> trustedComment;
    std::optional<std::uint64_t> timestamp;
    std::optional<std::uint64_t> expires;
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
    // whether the installer gets them (when it does not, the button does nothing, for the reason
    // in `...Refusal`).
    std::string installRequest;
    bool installRequestAccepted = false;
    std::string installRefusal;
    std::string helperRequest;
    bool helperRequestAccepted = false;
    std::string helperRefusal;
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

// The exit status for a report: 2 when the input could not be read, 1 with errors (or, when
// `warningsFail`, with warnings), otherwise 0. Notes never fail a check.
int exitStatus(const CatalogReport& report, bool warningsFail = false);

}  // namespace orvalia::checker
