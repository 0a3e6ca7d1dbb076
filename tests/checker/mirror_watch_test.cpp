// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
//
// `orvalia-catalog mirrors` against a real HTTPS server for the catalog's host and one for each
// of two mirrors, on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "checker/catalog_tool.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/refusing_port.h"
#include "support/test_pki.h"

namespace orvalia::checker {
namespace {

using testing::kCatalogPath;
using testing::LoopbackServer;
using testing::MinisignSigner;
using testing::publisher;
using testing::stranger;

// Tests the `mirrors` command of the catalog tool end to end, with real HTTPS on loopback. In each
// case a host and two mirror servers serve a signed catalog whose mirror list names both mirrors.
// Only the first mirror's copy varies by case, and the tool runs three times, as json, text and
// sarif, checking the exit status and the finding codes for that mirror. The helpers build
// minisign signatures whose trusted comment carries timestamp and expiry, and capture the tool's
// stdout and stderr per run. A second test checks that each bad invocation exits with status 2,
// prints nothing to stdout and names the problem on stderr.
const std::string kSignaturePath = testing::kSignaturePath;
// Seconds in a day (86400), used for the four-day validity window and the two-day lag.
constexpr std::int64_t kDay = 24 * 60 * 60;

// Current Unix time in whole seconds, so signature timestamps are measured against the same wall
// clock the tool reads.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Signs in the hashed form with a trusted comment of "timestamp:T expires:E file:vs.plist". The
// tool judges freshness and expiry from these numbers, not from the catalog body. The signer
// defaults to publisher(), whose public key every run passes with --public-key.
std::string signatureOf(const std::string& body, std::int64_t timestamp, std::int64_t expires,
                        const MinisignSigner& signer = publisher()) {
    return signer.sign(body, MinisignSigner::Form::Hashed, std::nullopt,
                       "timestamp:" + std::to_string(timestamp) +
                           " expires:" + std::to_string(expires) + " file:vs.plist");
}

struct ToolRun {
    // Stays -1 only if the tool never returned a status.
    int status = -1;
    std::string output;
    std::string errors;
};

// Both streams are captured around exactly one call, so each ToolRun holds only that run's output.
// The call uses a default-constructed environment.
ToolRun runTool(const std::vector<std::string>& args) {
    ToolRun run;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run.status = runCatalogTool(args, ToolEnvironment{});
    run.output = ::testing::internal::GetCapturedStdout();
    run.errors = ::testing::internal::GetCapturedStderr();
    return run;
}

// What the first mirror serves; the second always serves the catalog as the host does.
enum class Copy { Same, DaysBehind, HoursBehind, Expired, ForeignKey, Unreachable };

TEST(MirrorsCommand, ReportsEachMirrorAndFailsOnOneThatNeedsAttention) {
    const struct {
        const char* name;
        Copy copy;
        int status;
        std::vector<std::string> codes;  // of the first mirror
    } cases[] = {
        {"all good", Copy::Same, 0, {}},
        {"two days behind", Copy::DaysBehind, 1, {"mirror-behind"}},
        {"hours behind", Copy::HoursBehind, 0, {}},
        {"expired", Copy::Expired, 1, {"mirror-expired"}},
        {"signed with another key", Copy::ForeignKey, 1, {"mirror-refused"}},
        {"unreachable", Copy::Unreachable, 1, {"mirror-unreachable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer host;
        std::unique_ptr<LoopbackServer> first;
        std::unique_ptr<testing::RefusingPort> refusing;
        std::string firstFolder;
        // The unreachable case points the first mirror at a RefusingPort's port instead of a
        // LoopbackServer. The first folder keeps a trailing slash, while the second mirror's
        // folder has none.
        if (c.copy == Copy::Unreachable) {
            refusing = std::make_unique<testing::RefusingPort>();
            firstFolder = "https://127.0.0.1:" + std::to_string(refusing->port()) + "/orvalia/";
        } else {
            first = std::make_unique<LoopbackServer>();
            firstFolder = first->baseUrl() + "/orvalia/";
        }
        LoopbackServer second;
        const std::string mirrors = "<key>mirrors</key><array><string>" + firstFolder +
                                    "</string><string>" + second.baseUrl() +
                                    "/orvalia</string></array>";
        // The mirror list goes inside the catalog itself, which is why both mirrors report
        // listedBy "catalog".
        const auto catalogOf = [&](const std::string& version) {
            return testing::catalogXml("<array><string>" + version + "</string></array>",
                                       "<key>" + version + "</key><dict/>" + mirrors);
        };
        // Signed a minute ago and valid for four days, so the host's own copy is fresh and
        // unexpired.
        const std::int64_t signedAt = now() - 60;
        const std::string catalog = catalogOf("2.0.0");
        const std::string signature = signatureOf(catalog, signedAt, signedAt + 4 * kDay);
        // Host and second mirror serve identical bytes, so the second mirror must show no
        // findings, differs false and behindSeconds 0.
        for (LoopbackServer* server : {&host, &second}) {
            server->serve(kCatalogPath, 200, catalog);
            server->serve(kSignaturePath, 200, signature, "application/octet-stream");
        }
        if (first) {
            std::string body = catalog;
            std::string served = signature;
            if (c.copy == Copy::DaysBehind || c.copy == Copy::HoursBehind) {
                // DaysBehind signs an older 1.9.0 catalog at signedAt − 172800, which gives an
                // expected behindSeconds of 2*kDay. HoursBehind lags by only 3600 seconds and must
                // produce no finding.
                const std::int64_t at = signedAt - (c.copy == Copy::DaysBehind ? 2 * kDay : 3600);
                body = catalogOf("1.9.0");
                served = signatureOf(body, at, at + 4 * kDay);
            } else if (c.copy == Copy::Expired) {
                // Same catalog, but the signature was made two hours before signedAt and expired
                // one hour before it.
                served = signatureOf(body, signedAt - 2 * 3600, signedAt - 3600);
            } else if (c.copy == Copy::ForeignKey) {
                // The body is unchanged but signed by stranger(), so the mirror is reached yet not
                // accepted.
                served = signatureOf(body, signedAt, signedAt + 4 * kDay, stranger());
            }
            first->serve(kCatalogPath, 200, body);
            first->serve(kSignaturePath, 200, served, "application/octet-stream");
        }
        const std::vector<std::string> args = {"mirrors",
                                               "--public-key",
                                               publisher().publicKey(),
                                               "--ca-file",
                                               testing::testPki().caFile,
                                               host.catalogUrl()};

        std::vector<std::string> withJson = args;
        // Flags go right after the subcommand, at index 1.
        withJson.insert(withJson.begin() + 1, "--json");
        const ToolRun json = runTool(withJson);
        EXPECT_EQ(json.status, c.status) << json.output << json.errors;
        EXPECT_EQ(json.errors, "");
        const auto report = nlohmann::json::parse(json.output);
        ASSERT_EQ(report["mirrors"].size(), 2U);
        const auto& mirror = report["mirrors"][0];
        EXPECT_EQ(mirror["mirror"], firstFolder);
        EXPECT_EQ(mirror["listedBy"], "catalog");
        // Only the refusing port is unreached. Only a foreign key or no connection leaves the copy
        // unaccepted; expired and lagging copies still verify.
        EXPECT_EQ(mirror["reached"], c.copy != Copy::Unreachable);
        EXPECT_EQ(mirror["accepted"], c.copy != Copy::ForeignKey && c.copy != Copy::Unreachable);
        std::vector<std::string> codes;
        for (const auto& finding : mirror["findings"]) {
            codes.push_back(finding["code"]);
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(report["mirrors"][1]["findings"].size(), 0U);
        EXPECT_EQ(report["mirrors"][1]["differs"], false);
        EXPECT_EQ(report["mirrors"][1]["behindSeconds"], 0);
        // needAttention counts mirrors with findings, here 0 or 1 because the second mirror is
        // always clean.
        EXPECT_EQ(report["needAttention"], c.codes.empty() ? 0 : 1);
        if (c.copy == Copy::DaysBehind) {
            EXPECT_EQ(mirror["behindSeconds"], 2 * kDay);
            EXPECT_EQ(mirror["differs"], true);
        }

        const ToolRun text = runTool(args);
        EXPECT_EQ(text.status, c.status);
        // The text form lists each mirror's folder on its own line, indented two spaces.
        EXPECT_NE(text.output.find("  " + firstFolder + "\n"), std::string::npos) << text.output;
        for (const std::string& code : c.codes) {
            EXPECT_NE(text.output.find("error: "), std::string::npos) << text.output;
            EXPECT_NE(text.output.find("(" + code + ")"), std::string::npos) << text.output;
        }
        // The summary line counts the two mirrors, with one needing attention whenever the first
        // has findings.
        EXPECT_NE(text.output.find(c.codes.empty() ? "All 2 mirrors are good."
                                                   : "1 of 2 mirrors needs attention."),
                  std::string::npos)
            << text.output;

        std::vector<std::string> withSarif = args;
        withSarif.insert(withSarif.begin() + 1, {"--format", "sarif"});
        const ToolRun sarif = runTool(withSarif);
        EXPECT_EQ(sarif.status, c.status);
        const auto log = nlohmann::json::parse(sarif.output);
        std::vector<std::string> rules;
        for (const auto& result : log["runs"][0]["results"]) {
            rules.push_back(result["ruleId"]);
            // Every SARIF result is located at the first mirror's folder plus vs.plist. Since that
            // folder ends in a slash, the result is a well-formed URL.
            EXPECT_EQ(result["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
                      firstFolder + "vs.plist");
        }
        // SARIF rule ids match the JSON finding codes in order.
        EXPECT_EQ(rules, c.codes);
    }
}

// Usage errors exit with status 2 before any fetch. Standard input ("-") is refused as a catalog,
// and github is not an accepted format.
TEST(MirrorsCommand, NeedsAKeyAndACatalog) {
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{"mirrors", "https://catalog.example.org/orvalia/vs.plist"}, "mirrors needs --public-key"},
        {{"mirrors", "--public-key", publisher().publicKey()}, "mirrors needs one catalog"},
        {{"mirrors", "--public-key", publisher().publicKey(), "-"}, "standard input"},
        {{"mirrors", "--format", "github", "x"}, "--format of mirrors takes text, json or sarif"},
        {{"mirrors", "--public-key", publisher().publicKey(), "/nonexistent/vs.plist"},
         "cannot open /nonexistent/vs.plist"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.args);
        // Status 2 with empty stdout keeps usage errors apart from findings, which exit with
        // status 1.
        EXPECT_EQ(run.status, 2) << c.problem;
        EXPECT_EQ(run.output, "") << c.problem;
        EXPECT_NE(run.errors.find(c.problem), std::string::npos) << run.errors;
    }
}

}  // namespace
}  // namespace orvalia::checker
