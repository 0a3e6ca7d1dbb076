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
    DuplicateDictKey,
    CriticalIgnoresRollout,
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

// A kind of finding: its stable name for scripts, the severity it has, what it concerns, and
// what the rule is about, in one sentence (a finding's own message says more).
struct FindingKind {
    FindingCode code;
    std::string_view name;
    Severity severity;
    Concern concern;
    std::string_view description;
};

// The one table of finding kinds, which every output and the XML line scan read. A link's
// findings are errors where the link is used; a helper link that the update alert does not offer
// yet has them as warnings.
inline constexpr FindingKind kFindingKinds[] = {
    {FindingCode::BodyEmpty, "body-empty", Severity::Error, Concern::Document,
     "The body is empty: the app reports a parse error and shows no builds."},
    {FindingCode::BodyHtml, "body-html", Severity::Error, Concern::Document,
     "The body is an HTML page, such as a server's error page, not a property list: the app "
     "reports a parse error and shows no builds."},
    {FindingCode::BodyJson, "body-json", Severity::Error, Concern::Document,
     "The body is JSON, not a property list: the app reports a parse error and shows no builds."},
    {FindingCode::BodyNotPlist, "body-not-plist", Severity::Error, Concern::Document,
     "The body is no property list in XML or binary form (damaged or cut short): the app reports a "
     "parse error and shows no builds."},
    {FindingCode::BodyOverLimit, "body-over-limit", Severity::Error, Concern::Document,
     "The body nests too deep, refers to its values too often or weighs more values than the app "
     "reads: the app reports a parse error and shows no builds."},
    {FindingCode::RootNotDictionary, "root-not-dictionary", Severity::Error, Concern::Document,
     "The root is not a dictionary: the app drops the catalog without a message."},
    {FindingCode::OrderMissing, "order-missing", Severity::Error, Concern::Order,
     "There is no \"order\" array: the app drops the catalog without a message."},
    {FindingCode::OrderNotArray, "order-not-array", Severity::Error, Concern::Order,
     "\"order\" is not an array: the app drops the catalog without a message."},
    {FindingCode::OrderNotStrings, "order-not-strings", Severity::Error, Concern::Order,
     "\"order\" holds a value that is not a string: the app drops the catalog without a message."},
    {FindingCode::OrderEmpty, "order-empty", Severity::Warning, Concern::Order,
     "\"order\" is empty: the app shows \"No versions available\"."},
    {FindingCode::EntryMissing, "entry-missing", Severity::Error, Concern::Listing,
     "A key listed in \"order\" has no entry dictionary: its build shows no details panel and "
     "cannot be installed."},
    {FindingCode::DuplicateKey, "duplicate-key", Severity::Warning, Concern::Listing,
     "A key stands more than once in \"order\": the version picker lists it as often."},
    {FindingCode::NoGroup, "no-group", Severity::Warning, Concern::Listing,
     "A listed key has no \".\" and marks no nightly build: the version picker lists it nowhere."},
    {FindingCode::OddGroupName, "odd-group-name", Severity::Warning, Concern::Listing,
     "A listed key's group name has an empty part (\".5\", \"1..2\"): the version picker lists it "
     "under an odd group."},
    {FindingCode::NightlyCase, "nightly-case", Severity::Warning, Concern::Listing,
     "A listed key spells \"nightly\" with capitals: it is listed as a release, not as a nightly "
     "build."},
    {FindingCode::TextMissing, "text-missing", Severity::Warning, Concern::Entry,
     "\"version\", \"changelog\" or \"downloadSize\" is missing: the details panel shows it "
     "empty."},
    {FindingCode::TextNotString, "text-not-string", Severity::Warning, Concern::Entry,
     "\"version\", \"changelog\" or \"downloadSize\" is not a string: the details panel shows it "
     "empty."},
    {FindingCode::ChangelogTooLong, "changelog-too-long", Severity::Warning, Concern::Entry,
     "A changelog is larger than every user should download with each load of the catalog."},
    {FindingCode::TextNotUtf8, "text-not-utf8", Severity::Warning, Concern::Entry,
     "A shown text is not valid UTF-8: the window and the notification show \"\uFFFD\" in place "
     "of the bad bytes."},
    {FindingCode::TextControl, "text-control", Severity::Warning, Concern::Entry,
     "A shown text holds a control character, a bidi control or, outside the changelog, a line "
     "end, which the notification leaves out or changes."},
    {FindingCode::HelperverMissing, "helperver-missing", Severity::Warning, Concern::Entry,
     "\"helperver\" is missing: it reads as \"0\", so users are asked to update the helper again "
     "and again."},
    {FindingCode::HelperverNotString, "helperver-not-string", Severity::Warning, Concern::Entry,
     "\"helperver\" is not a string: it reads as \"0\", so users are asked to update the helper "
     "again and again."},
    {FindingCode::HelperverNotDecimal, "helperver-not-decimal", Severity::Warning, Concern::Entry,
     "\"helperver\" is no decimal integer: it matches no helper version, so users are asked to "
     "update the helper again and again."},
    {FindingCode::LinkMissing, "link-missing", Severity::Error, Concern::Entry,
     "\"link\" or \"helperfirmwarelink\" is missing or empty: the button that hands it over does "
     "nothing."},
    {FindingCode::LinkNotString, "link-not-string", Severity::Error, Concern::Entry,
     "\"link\" or \"helperfirmwarelink\" is not a string: the button that hands it over does "
     "nothing."},
    {FindingCode::LinkRejected, "link-rejected", Severity::Error, Concern::Entry,
     "A link holds a character that the URL parser refuses: the button that hands it over does "
     "nothing."},
    {FindingCode::LinkNotAbsolute, "link-not-absolute", Severity::Error, Concern::Entry,
     "A link is not an absolute http or https URL: the app hands it to no installer."},
    {FindingCode::LinkNotHttps, "link-not-https", Severity::Warning, Concern::Entry,
     "A link uses plain http: the package travels unprotected and can be altered on the way."},
    {FindingCode::LinkSplitsRequest, "link-splits-request", Severity::Warning, Concern::Entry,
     "A link holds \"&\" or \"#\", which the installer reads as part of its own request."},
    {FindingCode::UnreachableEntry, "unreachable-entry", Severity::Warning, Concern::Entry,
     "An entry that \"order\" does not list: the app never shows it."},
    {FindingCode::StrayValue, "stray-value", Severity::Warning, Concern::Entry,
     "A top-level value that is no entry and that \"order\" does not list: the app ignores it."},
    {FindingCode::SignatureMissing, "signature-missing", Severity::Error, Concern::Document,
     "No signature stands beside the catalog: an app built with the public key refuses the "
     "catalog."},
    {FindingCode::SignatureMalformed, "signature-malformed", Severity::Error, Concern::Document,
     "The signature is not in minisign's format, or its trusted comment's times cannot be read: an "
     "app built with the public key refuses the catalog."},
    {FindingCode::SignatureForeignKey, "signature-foreign-key", Severity::Error, Concern::Document,
     "The signature was made with a key that was not given: an app built with the given keys "
     "refuses the catalog."},
    {FindingCode::SignatureMismatch, "signature-mismatch", Severity::Error, Concern::Document,
     "The signature does not match the catalog's bytes: an app built with the public key refuses "
     "the catalog."},
    {FindingCode::SignatureCommentMismatch, "signature-comment-mismatch", Severity::Error,
     Concern::Document,
     "The trusted comment was changed after signing: an app built with the public key refuses the "
     "catalog."},
    {FindingCode::SignatureNoTimestamp, "signature-no-timestamp", Severity::Error,
     Concern::Document,
     "The trusted comment holds no timestamp: an app built with the public key refuses the "
     "catalog."},
    {FindingCode::SignatureFuture, "signature-future", Severity::Error, Concern::Document,
     "The signature's timestamp lies ahead of the clock: users who accept it refuse every catalog "
     "signed before that time."},
    {FindingCode::RolloutNotPercent, "rollout-not-percent", Severity::Error, Concern::Entry,
     "\"rollout\" is not a string of a whole number from 0 to 100: the background check holds the "
     "build for every install."},
    {FindingCode::CriticalNotBoolean, "critical-not-boolean", Severity::Warning, Concern::Entry,
     "\"critical\" is neither the string \"true\" nor \"false\": only the string \"true\" marks a "
     "critical build."},
    {FindingCode::SignatureExpired, "signature-expired", Severity::Error, Concern::Document,
     "The signature's expiry has passed: the app says that the catalog expired and that newer "
     "builds may exist."},
    {FindingCode::SignatureExpiresSoon, "signature-expires-soon", Severity::Warning,
     Concern::Document,
     "The signature expires within a day, or expired within the minutes the app allows for clocks: "
     "the daily signing job has missed a run."},
    {FindingCode::ExpiryMissing, "expiry-missing", Severity::Note, Concern::Document,
     "The signature has no expiry, so a server that keeps serving it goes unnoticed."},
    {FindingCode::DuplicateDictKey, "duplicate-dict-key", Severity::Error, Concern::Entry,
     "A dictionary gives a key twice: the XML and binary forms read different values, and an entry "
     "that gives \"rollout\" or \"critical\" twice is held for every install."},
    {FindingCode::CriticalIgnoresRollout, "critical-ignores-rollout", Severity::Warning,
     Concern::Entry,
     "A critical build is staged or held by its \"rollout\": the background check tells every "
     "install of it all the same."},
    {FindingCode::MirrorsNotArray, "mirrors-not-array", Severity::Error, Concern::Entry,
     "\"mirrors\" is no array of addresses: a build with keys tries no mirror."},
    {FindingCode::MirrorNotHttps, "mirror-not-https", Severity::Error, Concern::Entry,
     "An entry of \"mirrors\" is no https:// folder address that the app tries: it is passed "
     "over."},
    {FindingCode::MirrorsOverLimit, "mirrors-over-limit", Severity::Error, Concern::Entry,
     "\"mirrors\" names more than the 16 addresses that the app tries: the rest are never "
     "tried."},
    {FindingCode::MirrorDuplicate, "mirror-duplicate", Severity::Warning, Concern::Entry,
     "An entry of \"mirrors\" names a folder that an earlier one named: it is asked once."},
    {FindingCode::MirrorIsHost, "mirror-is-host", Severity::Warning, Concern::Entry,
     "An entry of \"mirrors\" names the catalog host's own folder, which the app asks first "
     "anyway."},
    // What `mirrors` finds of a mirror's copy: no line, as for the signature.
    {FindingCode::MirrorUnreachable, "mirror-unreachable", Severity::Error, Concern::Document,
     "A mirror cannot be reached: installs whose host fails cannot have the catalog there."},
    {FindingCode::MirrorRefused, "mirror-refused", Severity::Error, Concern::Document,
     "A mirror serves a catalog that the app refuses (its signature or its body): installs pass "
     "it over."},
    {FindingCode::MirrorExpired, "mirror-expired", Severity::Error, Concern::Document,
     "A mirror serves a catalog whose signature has expired: copy the signed files to it again."},
    {FindingCode::MirrorBehind, "mirror-behind", Severity::Error, Concern::Document,
     "A mirror serves a catalog signed more than a day before the host's: installs that read the "
     "host's refuse it as older."},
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
    // Which of the keys given made it (from 0), and that key as given when several were.
    std::optional<std::size_t> keyIndex;
    std::optional<std::string> signedWith;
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

// What the background check reads of a listed build that gives "rollout" or "critical".
struct BuildPhase {
    std::string key;
    std::optional<unsigned> rollout;  // the percentage told; absent when held for `heldBecause`
    bool rolloutGiven = false;
    bool critical = false;
    std::optional<std::string> heldBecause;  // a "rollout" that cannot be read, a key given twice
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
    // The listed builds, once each in list order, that give "rollout" or "critical".
    std::vector<BuildPhase> phases;

    std::vector<Finding> findings;

    // Set when the catalog was checked against a public key.
    std::optional<SignatureSummary> signature;

    std::size_t count(Severity severity) const;
};

// The exit status for a report: 2 when the input could not be read, 1 with errors (or, when
// `warningsFail`, with warnings), otherwise 0. Notes never fail a check.
int exitStatus(const CatalogReport& report, bool warningsFail = false);

}  // namespace orvalia::checker
