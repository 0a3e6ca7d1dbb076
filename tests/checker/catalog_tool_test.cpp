// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "checker/catalog_check.h"
#include "checker/catalog_tool.h"
#include "checker/command_line.h"
#include "checker/signature_findings.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "tool_run.h"

namespace orvalia::checker {
namespace {

using runs::contains;
using runs::Peak;
using runs::runTool;
using runs::scratchFolder;
using runs::ToolRun;
using testing::LoopbackServer;
using testing::MinisignSigner;
using testing::ServerCertificate;

// Built from a path fixed when the tests are compiled; the tests below expect this sample to check
// clean, with exit status 0, "Ready to publish." and no findings in any format.
const std::string kSample = std::string(ORVALIA_SAMPLES) + "/vs.plist";
const std::string kBroken = std::string(ORVALIA_FIXTURES) + "/broken.plist";

// Fetches over HTTPS from a loopback server whose certificate the test authority signed, so
// --ca-file with that authority's PEM is what lets the handshake succeed.
TEST(CatalogToolTest, ChecksAnHttpsAddressWithTheTestAuthority) {
    LoopbackServer server;
    // Serves the sample's bytes with status 200 at the path that catalogUrl() names, so the
    // address given below resolves to a real catalog.
    server.serve(testing::kCatalogPath, 200, testing::readFile(kSample));
    // runTool starts the tool with these arguments and gives back its exit status, its standard
    // output (output) and its standard error (errors).
    const ToolRun run =
        runTool({"check", "--ca-file", testing::testPki().caFile, server.catalogUrl()});
    EXPECT_EQ(run.status, 0) << run.output;
    // The header names the source exactly as given on the command line, here the full https
    // address, followed by the form in which the catalog was read.
    EXPECT_TRUE(contains(run.output, "Catalog: " + server.catalogUrl() + " (XML property list, "))
        << run.output;
    // Builds are grouped under their release line, indented four spaces and listed newest first:
    // 2.1.1 comes before 2.1.0.
    EXPECT_TRUE(contains(run.output, "    Orvalia 2.1.x: 2.1.1, 2.1.0\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "No errors or warnings.")) << run.output;
    // 0x1B is the escape byte that begins ANSI colour sequences. runTool captures output through a
    // pipe, which is not a terminal, so none may appear.
    EXPECT_EQ(run.output.find('\x1B'), std::string::npos) << "colour on a pipe";
}

// Every way a download of the catalog fails is said in plain words, exits 2, and still gives
// the machine reports a whole document for the source: the JSON report names the failure, and
// the SARIF log says that the run did not succeed, so an upload of either never reads clean.
TEST(CatalogToolTest, FailedDownloads) {
    // One TLS server carries the good catalog, a path that fails with 500, a path that answers 404
    // (it is never served) and a redirect.
    LoopbackServer server;
    server.serve(testing::kCatalogPath, 200, testing::readFile(kSample));
    // An HTML error page with status 500: the tool must report the HTTP status and not try to read
    // the page as a catalog.
    server.serve("/broken.plist", 500, "<html><body>Internal error</body></html>", "text/html");
    // A second server that speaks plain HTTP. It exists only as the target of the redirect below,
    // and it must never be asked for the catalog.
    const auto plain = LoopbackServer::plainHttp();
    plain->serve(testing::kCatalogPath, 200, testing::readFile(kSample));
    // Answers every request with a redirect to the plain-HTTP address, so following it would mean
    // leaving HTTPS.
    server.handle("/moved.plist", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(plain->catalogUrl());
    });
    // Its self-signed certificate is trusted neither by the system's store nor by the test
    // authority, so both rows that use it fail in the handshake.
    LoopbackServer untrusted(ServerCertificate::SelfSigned);
    const std::string ca = testing::testPki().caFile;
    // Each row's `says` must appear in three places: on standard error, in the JSON readError, and
    // in the SARIF notification. A `appLine` of nullopt marks a failure in which the app gives no
    // line of its own.
    const struct {
        std::string address;
        std::vector<std::string> options;
        std::string says;
        std::optional<std::string> appLine;  // how the app's own line starts
    } table[] = {
        {server.baseUrl() + "/missing.plist",
         {"--ca-file", ca},
         "the server answered HTTP status 404 (Not Found)",
         "Error parsing Plist: "},
        {server.baseUrl() + "/broken.plist",
         {"--ca-file", ca},
         "the server answered HTTP status 500 (Internal Server Error)",
         "Error parsing Plist: "},
        {untrusted.catalogUrl(),
         {},
         "the server's certificate is not trusted by the system's trust store, or is made out "
         "to another name (for a server whose certificate an authority of your own signed, give "
         "that authority with --ca-file PEM)",
         "Error fetching Plist data: "},
        {untrusted.catalogUrl(),
         {"--ca-file", ca},
         "the server's certificate is not trusted by the certificate authorities in " + ca,
         "Error fetching Plist data: "},
        {server.baseUrl() + "/moved.plist",
         {"--ca-file", ca},
         "the server redirects to " + plain->catalogUrl() +
             ", which is not an https:// address (the app follows HTTPS redirects only)",
         "Error fetching Plist data: "},
        {server.catalogUrl(),
         {"--ca-file", kSample},
         "the CA file " + kSample + " holds no certificate authority that TLS can use",
         "Error fetching Plist data: "},
        {server.catalogUrl(),
         {"--ca-file", "/nonexistent/ca.pem"},
         "cannot read the CA file /nonexistent/ca.pem: ",
         std::nullopt},
    };
    // Each row runs twice, first for the JSON report and then for the SARIF log, with the same
    // options and the same address.
    for (const auto& row : table) {
        // Position 1 holds the format option, which is overwritten before the SARIF run further
        // down.
        std::vector<std::string> args = {"check", "--json"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(row.address);
        ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 2) << row.says;
        EXPECT_TRUE(contains(run.errors, "orvalia-catalog: ")) << run.errors;
        EXPECT_TRUE(contains(run.errors, row.says)) << run.errors;
        // Exactly one newline: the failure is reported as a single line, with nothing else on
        // standard error.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        const auto report = nlohmann::json::parse(run.output);
        EXPECT_EQ(report["source"], row.address);
        EXPECT_EQ(report["outcome"], "unreadable");
        EXPECT_TRUE(contains(report["readError"], row.says)) << report["readError"];
        EXPECT_EQ(report["findings"].size(), 0u);
        // A catalog that could not be fetched leaves the app on its Loading screen, and the report
        // records that state.
        EXPECT_EQ(report["screen"], "Loading");
        if (row.appLine) {
            EXPECT_TRUE(report["appLine"].get<std::string>().starts_with(*row.appLine))
                << report["appLine"];
        } else {
            // Only the unreadable CA file has no app line: the app cannot meet that failure, since
            // it never reads a CA file.
            EXPECT_TRUE(report["appLine"].is_null()) << report["appLine"];
        }

        // Swaps "--json" for "--format=sarif" and adds the clean sample as a second source. The
        // run still exits 2 because of the failing address, and all results can only come from the
        // sample.
        args[1] = "--format=sarif";
        args.push_back(kSample);
        run = runTool(args);
        EXPECT_EQ(run.status, 2) << row.says;
        const auto sarif = nlohmann::json::parse(run.output);
        const auto& sarifRun = sarif["runs"][0];
        const auto& invocation = sarifRun["invocations"][0];
        // SARIF has no result for an unreadable source. The failed invocation and its single error
        // notification are what keep the log from reading as clean.
        EXPECT_FALSE(invocation["executionSuccessful"]) << row.says;
        ASSERT_EQ(invocation["toolExecutionNotifications"].size(), 1u) << row.says;
        const auto& notification = invocation["toolExecutionNotifications"][0];
        EXPECT_EQ(notification["level"], "error");
        EXPECT_TRUE(contains(notification["message"]["text"], row.says));
        EXPECT_EQ(notification["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
                  row.address);
        EXPECT_EQ(sarifRun["results"].size(), 0u) << "the sample beside it has no findings";
    }
    // The untrusted server was never asked for the catalog, because the handshake failed before
    // any HTTP request. The plain server was never asked either, because the redirect to it was
    // not followed.
    EXPECT_EQ(untrusted.requestCount(testing::kCatalogPath), 0);
    EXPECT_EQ(plain->requestCount(testing::kCatalogPath), 0);

    // A file that cannot be read is a document of its own in an array of several, in order.
    const ToolRun several = runTool({"check", "--json", "/nonexistent/vs.plist", kSample});
    EXPECT_EQ(several.status, 2);
    const auto documents = nlohmann::json::parse(several.output);
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0]["outcome"], "unreadable");
    EXPECT_TRUE(contains(documents[0]["readError"], "cannot open /nonexistent/vs.plist"));
    EXPECT_TRUE(documents[0]["appLine"].is_null()) << "the app reads no files";
    EXPECT_EQ(documents[1]["outcome"], "loaded");
    // With one source the output is a single object, so the same keys are read directly at the top
    // level.
    const auto single = nlohmann::json::parse(runTool({"check", "--json", "nosuch.plist"}).output);
    EXPECT_EQ(single["outcome"], "unreadable") << "one source: one document, not an array";
    // The same command with the clean sample alone: executionSuccessful is true only when no
    // source failed.
    const auto clean =
        nlohmann::json::parse(runTool({"check", "--format", "sarif", kSample}).output);
    EXPECT_TRUE(clean["runs"][0]["invocations"][0]["executionSuccessful"]);
}

// The JSON document carries the same report as the checker's own, finding for finding.
TEST(CatalogToolTest, JsonReportReadBack) {
    // --all maps to allBuilds, so builds the app would otherwise leave out are reported too. The
    // run exits 1 because the fixture has errors.
    const ToolRun run = runTool({"check", "--json", "--all", kBroken});
    EXPECT_EQ(run.status, 1);
    const auto document = nlohmann::json::parse(run.output);
    // The same check run in-process with the matching option. This is the reference each field of
    // the tool's JSON is compared against, index by index.
    const CatalogReport expected = checkCatalog(testing::readFile(kBroken), {.allBuilds = true});

    EXPECT_EQ(document["source"], kBroken);
    EXPECT_EQ(document["outcome"], "loaded");
    EXPECT_EQ(document["form"], "xml");
    EXPECT_EQ(document["screen"], "Ready");
    EXPECT_EQ(document["selected"], "1.2.0");
    EXPECT_EQ(document["order"], expected.order);
    // Keys that have an entry but appear in no list, given by name because the fixture defines
    // them.
    EXPECT_EQ(document["listedNowhere"], (std::vector<std::string>{"beta", "notes"}));
    EXPECT_EQ(document["errors"], expected.count(Severity::Error));
    EXPECT_EQ(document["warnings"], expected.count(Severity::Warning));
    ASSERT_EQ(document["findings"].size(), expected.findings.size());
    for (std::size_t i = 0; i < expected.findings.size(); ++i) {
        const Finding& finding = expected.findings[i];
        const auto& read = document["findings"][i];
        EXPECT_EQ(read["severity"], finding.severity == Severity::Error ? "error" : "warning");
        EXPECT_EQ(read["code"], finding.code);
        // A finding without a key must read back as JSON null, not as an empty string.
        EXPECT_EQ(read["key"], finding.key ? nlohmann::json(*finding.key) : nullptr);
        EXPECT_EQ(read["message"], finding.message);
    }
    ASSERT_EQ(document["builds"].size(), expected.builds.size());
    for (std::size_t i = 0; i < expected.builds.size(); ++i) {
        const BuildDetails& build = expected.builds[i];
        const auto& read = document["builds"][i];
        EXPECT_EQ(read["key"], build.key);
        EXPECT_EQ(read["hasEntry"], build.hasEntry);
        // The entry fields are present only for a build that has an entry; a build listed without
        // one has a null title.
        if (build.hasEntry) {
            EXPECT_EQ(read["title"], build.title);
            EXPECT_EQ(read["changelog"], build.changelog);
            EXPECT_EQ(read["size"], build.size);
            EXPECT_EQ(read["updateAlert"], build.updateAlert);
            EXPECT_EQ(read["installRequest"], build.installRequest);
            EXPECT_EQ(read["installRequestAccepted"], build.installRequestAccepted);
        } else {
            EXPECT_TRUE(read["title"].is_null());
        }
    }
    const auto& groups = document["releaseGroups"];
    ASSERT_EQ(groups.size(), expected.releaseGroups.size());
    EXPECT_EQ(groups[0]["label"], "Orvalia 1.2.x");
    // The group keeps its builds in listed order, so a key listed twice appears twice.
    EXPECT_EQ(groups[0]["builds"], (std::vector<std::string>{"1.2.0", "1.2.0-Nightly", "1.2.0"}));
}

// Each row runs the tool once and checks its exit status: 0 for a clean run, 1 for findings that
// fail the check, 2 for a problem of the tool's own such as bad usage or an unreadable source.
TEST(CatalogToolTest, CommandLineAndExitStatus) {
    const std::string warningsOnly = scratchFolder() + "warnings-only.plist";
    // A catalog with an empty list. The table expects it to give exactly one warning, which fails
    // the check only under --strict.
    std::ofstream(warningsOnly) << testing::catalogXml("<array/>");
    // The sample with a new release in its first tenth and a halted nightly build.
    const std::string widened = scratchFolder() + "widened.plist";
    // The sample widened by a new release at rollout "10" and a nightly at rollout "0". The table
    // expects these as 10 % of installs and held for every install.
    std::ofstream(widened) << testing::catalogXml(
        "<array><string>2.1.2</string><string>2.1.1</string><string>2.2.0-nightly-15</string>"
        "</array>",
        "<key>2.1.2</key><dict><key>rollout</key><string>10</string></dict>"
        "<key>2.2.0-nightly-15</key><dict><key>rollout</key><string>0</string></dict>");
    // An HTML page that is not a catalog. news rejects it as a NEW catalog with status 2 instead
    // of reporting findings.
    const std::string errorPage = std::string(ORVALIA_FIXTURES) + "/error-page.html";
    // "critical" written as <true/> instead of a string. The table expects the
    // critical-not-boolean finding, which reads the build as not critical.
    const std::string booleanCritical = scratchFolder() + "boolean-critical.plist";
    std::ofstream(booleanCritical)
        << testing::catalogXml("<array><string>2.1.2</string></array>",
                               "<key>2.1.2</key><dict><key>critical</key><true/></dict>");
    // An entry that gives "rollout" twice, on lines 5 and 6.
    const std::string twice = scratchFolder() + "twice.plist";
    std::ofstream(twice) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                            "<dict>\n<key>order</key><array><string>2.1.2</string></array>\n"
                            "<key>2.1.2</key><dict>\n<key>rollout</key><string>0</string>\n"
                            "<key>rollout</key><string>100</string>\n</dict></dict></plist>\n";
    // `says` is looked for in the report on standard output, `complains` on standard error;
    // every problem of the checker's own goes there and leaves standard output empty.
    const struct {
        // The arguments after the program name. An empty list stands for running the tool bare,
        // which prints the usage and exits 2.
        std::vector<std::string> args;
        // The file handed to the tool as standard input, read when a source is "-". /dev/null
        // stands for no input.
        std::string stdinFile;
        int status;
        std::string says;
        std::string complains;
    } table[] = {
        {{"check", kSample}, "/dev/null", 0, "Ready to publish.", ""},
        {{"check", "-"}, kSample, 0, "Catalog: - (XML property list,", ""},
        {{"check", kBroken}, "/dev/null", 1, "6 errors, 15 warnings", ""},
        {{"check", warningsOnly}, "/dev/null", 0, "0 errors, 1 warning:", ""},
        {{"check", "--strict", warningsOnly}, "/dev/null", 1, "0 errors, 1 warning:", ""},
        {{"check", kSample, kBroken}, "/dev/null", 1, "\nCatalog: " + kBroken, ""},
        {{"check", "/nonexistent/vs.plist"},
         "/dev/null",
         2,
         "",
         "orvalia-catalog: cannot open /nonexistent/vs.plist"},
        // A source that cannot be read does not keep the others from being checked.
        {{"check", "/nonexistent/vs.plist", kSample},
         "/dev/null",
         2,
         "Ready to publish.",
         "cannot open /nonexistent/vs.plist"},
        {{"check", std::string(ORVALIA_FIXTURES)}, "/dev/null", 2, "", "is a folder"},
        {{"check", "http://catalog.example.org/orvalia/vs.plist"},
         "/dev/null",
         2,
         "",
         "HTTPS only"},
        {{"check"}, "/dev/null", 2, "", "check needs a SOURCE"},
        {{"check", "-", "-"}, kSample, 2, "", "only once"},
        {{"check", "--colour", kSample}, "/dev/null", 2, "", "unknown option --colour"},
        {{"check", "--json", "--bogus", "x"}, "/dev/null", 2, "", "unknown option --bogus"},
        {{"check", "--ca-file"}, "/dev/null", 2, "", "--ca-file needs"},
        {{"check", "--format", "xml", kSample},
         "/dev/null",
         2,
         "",
         "--format of check takes text, json, sarif or github"},
        {{"check", "--signature", "x.minisig", kSample}, "/dev/null", 2, "", "needs --public-key"},
        {{"check", "--public-key", "RWQnothing", kSample},
         "/dev/null",
         2,
         "",
         "--public-key RWQnothing is neither"},
        {{"news", kSample, kSample}, "/dev/null", 0, "the background check tells of no build.", ""},
        {{"news", kSample, widened},
         "/dev/null",
         0,
         "  Orvalia 2.1.2 (release), rollout 10 %, not critical: 10 % of installs at their next "
         "check\nHeld for every install (the window still lists them):\n"
         "  Orvalia 2.2.0-nightly-15 (nightly), rollout 0 %\n",
         ""},
        {{"news", "--json", "-", widened}, kSample, 0, "\"percentTold\": 10.0", ""},
        {{"news", "--format", "json", kSample, kSample}, "/dev/null", 0, "\"news\": []", ""},
        {{"news", "/nonexistent/vs.plist", kSample},
         "/dev/null",
         2,
         "",
         "orvalia-catalog: cannot open /nonexistent/vs.plist"},
        {{"news", kSample, errorPage}, "/dev/null", 2, "", "is not a catalog the app can load"},
        {{"news", kSample}, "/dev/null", 2, "", "news needs two catalogs, OLD and NEW"},
        {{"news", "-", "-"}, kSample, 2, "", "only once"},
        {{"news", "--strict", kSample, kSample},
         "/dev/null",
         2,
         "",
         "--strict is not an option of news"},
        {{"news", "--format", "sarif", kSample, kSample},
         "/dev/null",
         2,
         "",
         "--format of news takes text or json"},
        {{"check", "--all=yes", kSample}, "/dev/null", 2, "", "--all takes no value"},
        {{"check", "--al", kSample}, "/dev/null", 2, "", "unknown option --al"},
        {{"check", "-qh", kSample}, "/dev/null", 2, "", "unknown option -qh"},
        {{"check", "--ca-file=", kSample}, "/dev/null", 2, "", "--ca-file needs the path"},
        {{"news", "--ca-file"}, "/dev/null", 2, "", "--ca-file needs the path"},
        {{"check", "-q", "--", "-", kSample}, kSample, 0, "", ""},
        {{"news", "--help"}, "/dev/null", 0, "orvalia-catalog news [--json]", ""},
        {{kSample}, "/dev/null", 2, "", "did you mean 'check " + kSample + "'"},
        {{"check", widened},
         "/dev/null",
         1,
         "\nBackground check (the window lists every build whatever these say)\n"
         "  2.1.2: rollout 10 %\n  2.2.0-nightly-15: rollout 0 %: held for every install\n",
         ""},
        {{"check", "--json", widened},
         "/dev/null",
         1,
         "\"rollouts\": [\n    {\n      \"key\": \"2.1.2\",\n      \"rollout\": 10,",
         ""},
        {{"check", "--quiet", booleanCritical},
         "/dev/null",
         1,
         "[2.1.2] \"critical\" is a boolean, not the string \"true\": the build is not critical "
         "as written, so its news waits for its rollout (write <string>true</string>) "
         "(critical-not-boolean)",
         ""},
        {{"sing", kSample}, "/dev/null", 2, "", "unknown command sing (did you mean 'sign'?)"},
        {{"verify", kSample}, "/dev/null", 2, "", "the commands are check, news, sign and mirrors"},
        {{"check", "--quiet", twice},
         "/dev/null",
         1,
         twice + ":6: error: [2.1.2] This entry gives the key \"rollout\" twice (lines 5 and 6): "
                 "nothing says which was meant, so the background check holds this build for "
                 "every install",
         ""},
        {{"check", "--public-key", "a", "--public-key", "b", "--public-key", "c", kSample},
         "/dev/null",
         2,
         "",
         "--public-key is given 3 times; the app holds one key, or two while moving to a new one"},
        {{"news", "--public-key", "a", kSample, "-"}, kSample, 2, "", "give NEW as a file"},
        {{"sign", kSample}, "/dev/null", 2, "", "sign needs --secret-key"},
        {{"sign", "--secret-key", "k", kSample, kSample}, "/dev/null", 2, "", "not 2"},
        {{"sign", "--secret-key", "k", "-"}, "/dev/null", 2, "", "needs the catalog as a file"},
        {{"sign", "--secret-key", "k", "--expires-in", "367", kSample},
         "/dev/null",
         2,
         "",
         "--expires-in takes a whole number of days from 1 to 366"},
        {{"sign", "--json", kSample}, "/dev/null", 2, "", "--json is not an option of sign"},
        {{"check", "--secret-key", "k", kSample},
         "/dev/null",
         2,
         "",
         "--secret-key is not an option of check"},
        {{}, "/dev/null", 2, "", "Usage: orvalia-catalog check"},
        {{"--help"}, "/dev/null", 0, "Usage: orvalia-catalog check", ""},
        {{"check", "--help"}, "/dev/null", 0, "--ca-file PEM", ""},
        {{"--version"},
         "/dev/null",
         0,
         "orvalia-catalog (Orvalia Helper) " ORVALIA_VERSION "\n",
         ""},
    };
    // Each row is an independent run. A failure message names the row by its last argument, since
    // many rows share their first.
    for (const auto& row : table) {
        const ToolRun run = runTool(row.args, row.stdinFile);
        const std::string shown = row.args.empty() ? "(no arguments)" : row.args.back();
        EXPECT_EQ(run.status, row.status) << shown << "\n" << run.output << run.errors;
        EXPECT_TRUE(contains(run.output, row.says)) << shown << "\n" << run.output;
        // An empty `says` means standard output must be empty. The exact comparison enforces that,
        // as required of every problem of the tool's own.
        if (row.says.empty()) {
            EXPECT_EQ(run.output, "") << shown;
        }
        EXPECT_TRUE(contains(run.errors, row.complains)) << shown << "\n" << run.errors;
        // Likewise an empty `complains` requires standard error to be empty, so a successful run
        // prints no stray diagnostics.
        if (row.complains.empty()) {
            EXPECT_EQ(run.errors, "") << shown;
        }
    }
}

// A file over the app's download limit is refused by its size before a byte of it is read: the
// run stays far below the file's size in memory. The file is sparse, so it takes no disk.
TEST(CatalogToolTest, AFileOverTheLimitIsRefusedUnread) {
    // Holds a valid catalog at its start, so any rejection can only come from the size.
    const std::string huge = scratchFolder() + "huge.plist";
    std::ofstream(huge) << testing::catalogXml("<array/>");
    // Extends the file to 200,000,000 bytes, past the 128 MiB limit of 134,217,728 bytes. The
    // added bytes are a hole, so nothing extra is written.
    std::filesystem::resize_file(huge, 200'000'000);
    // Peak::Measured asks runTool to record the child's peak memory in KiB.
    const ToolRun run = runTool({"check", huge}, "/dev/null", Peak::Measured);
    EXPECT_EQ(run.status, 2) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors,
              "orvalia-catalog: " + huge + " is larger than the app downloads (128 MiB)\n");
    // The same file as standard input through "-". The size must be found from the descriptor, and
    // the message names standard input instead of a path.
    const ToolRun redirected = runTool({"check", "-"}, huge, Peak::Measured);
    EXPECT_EQ(redirected.status, 2) << redirected.errors;
    EXPECT_EQ(redirected.errors,
              "orvalia-catalog: standard input is larger than the app downloads (128 MiB)\n");
    // A peak of zero would mean nothing was measured, which would make the two upper bounds below
    // pass on their own.
    EXPECT_GT(run.peakKiB, 0) << "the tool's peak was not measured";
    // 64 × 1024 KiB is 64 MiB: half the limit and about a third of the file, so reading the file
    // into memory would exceed it.
    EXPECT_LT(run.peakKiB, 64 * 1024) << "KiB at the peak: the file was read";
    EXPECT_LT(redirected.peakKiB, 64 * 1024) << "KiB at the peak: standard input was read";
    // Removes the file at once so the scratch folder does not keep a 200 MB sparse file.
    std::filesystem::remove(huge);

    // A signature has a limit of its own, which the finding names as it is: the app finds no
    // signature in a file that large, and the report says so as for one fetched over HTTPS.
    const std::string signature = scratchFolder() + "large.minisig";
    // 16 × 1024 + 1 = 16,385 bytes, one byte over the 16 KiB that the report names as the
    // signature limit.
    std::ofstream(signature) << std::string(16 * 1024 + 1, 'x');
    const ToolRun withSignature =
        runTool({"check", "--json", "--public-key", MinisignSigner().publicKey(), "--signature",
                 signature, kSample});
    // An oversized signature is a finding, not a tool problem: exit 1 with standard error empty,
    // and the one finding is signature-missing.
    EXPECT_EQ(withSignature.status, 1) << withSignature.errors;
    EXPECT_EQ(withSignature.errors, "");
    const auto report = nlohmann::json::parse(withSignature.output);
    ASSERT_EQ(report["findings"].size(), 1u);
    EXPECT_EQ(report["findings"][0]["code"], "signature-missing");
    EXPECT_EQ(report["signature"]["reason"], "the signature could not be read: " + signature +
                                                 " is larger than the app downloads (16 KiB)");
}

// The help and the man page name the same options, and say alike what --ca-file replaces.
TEST(CatalogToolTest, HelpAndManPageAgree) {
    // Collects the first capture group of every match in the text into a set, so order and repeats
    // do not matter when the two sides are compared.
    const auto optionsIn = [](const std::string& text, const std::regex& pattern) {
        std::set<std::string> names;
        for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern);
             match != std::sregex_iterator(); ++match) {
            names.insert((*match)[1].str());
        }
        return names;
    };
    std::string help;
    // Joins both variants of the help that helpLines gives, one line each. The two texts about
    // --ca-file checked below come one from each variant.
    for (const bool own : {false, true}) {
        for (const std::string& line : helpLines(own)) {
            help += line + "\n";
        }
    }
    const std::string man = testing::readFile(ORVALIA_MAN_PAGE);
    // Keeps only the man page's OPTIONS section, from its heading up to the EXIT STATUS heading,
    // so names mentioned elsewhere in the page are not counted.
    const std::size_t options = man.find(".SH OPTIONS");
    const std::string optionsSection = man.substr(options, man.find(".SH EXIT STATUS") - options);
    const auto inHelp = optionsIn(help, std::regex("--([a-z][a-z-]*)"));
    // roff writes each hyphen as "\-", so the pattern matches escaped hyphens both in front of and
    // inside a name. For example, "\-\-ca\-file" captures "ca\-file".
    const auto inMan = optionsIn(optionsSection, std::regex(R"(\\-\\-([a-z][a-z\\-]*))"));
    std::set<std::string> manNames;
    for (std::string name : inMan) {
        // Strips the backslashes from a captured name: "ca\-file" becomes "ca-file", which can
        // then be compared with the help's names.
        name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
        manNames.insert(name);
    }
    EXPECT_EQ(inHelp, manNames);
    EXPECT_TRUE(contains(help, "file instead of the system's trust store")) << help;
    EXPECT_TRUE(contains(help, "file instead of the authorities this build was made to trust"))
        << help;
    // The man page wraps its text, so the expected phrase includes the line break that falls after
    // "the".
    EXPECT_TRUE(
        contains(man, "instead of the default: the\nauthorities this build was made to trust"))
        << man;
}

// The table fixes the rules: a non-terminal never gets colour. On a terminal, a non-empty NO_COLOR
// or TERM=dumb turns colour off, while an empty NO_COLOR or an unset TERM leaves it on.
TEST(CatalogToolTest, ColourOnlyOnATerminalThatWantsIt) {
    const struct {
        bool terminal;
        const char* noColor;
        const char* term;
        bool colour;
    } table[] = {
        {true, nullptr, "xterm-256color", true},
        {true, "", "xterm", true},
        {true, "1", "xterm", false},
        {true, nullptr, "dumb", false},
        {true, nullptr, nullptr, true},
        {false, nullptr, "xterm", false},
    };
    for (const auto& row : table) {
        // nullptr stands for an unset variable, which the failure message prints as "unset".
        EXPECT_EQ(wantsColour(row.terminal, row.noColor, row.term), row.colour)
            << row.terminal << " " << (row.noColor ? row.noColor : "unset") << " "
            << (row.term ? row.term : "unset");
    }
}

// The codes of a JSON report's findings whose code starts with "signature-".
std::vector<std::string> signatureCodes(const nlohmann::json& report) {
    // Keeps the findings' order, so tests can compare the codes with an exact expected list,
    // including how many times each occurs.
    std::vector<std::string> codes;
    for (const auto& finding : report["findings"]) {
        const std::string code = finding["code"];
        if (code.starts_with("signature-")) {
            codes.push_back(code);
        }
    }
    return codes;
}

// The current time in whole seconds since the Unix epoch from the system clock, truncated, as
// signatures record their timestamp.
std::uint64_t secondsNow() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

TEST(CatalogToolTest, SignatureFindings) {
    // Only the publisher's key is normally given to the tool. The stranger signs or is offered as
    // a key to give the wrong-key cases.
    const MinisignSigner publisher;
    const MinisignSigner stranger;
    // A fresh folder for this test's catalogs and signatures, removed when the test ends.
    const std::string dir = testing::makeTemporaryFolder();
    const std::string catalog = testing::readFile(kSample);
    const std::uint64_t now = secondsNow();
    const std::string key = publisher.publicKey();
    using Form = MinisignSigner::Form;

    // publish writes the catalog at the given path and, in most cases, a signature beside it at
    // path + ".minisig", where the tool looks when no --signature is given.
    struct Case {
        std::string name;
        std::function<void(const std::string& path)> publish;
        std::vector<std::string> keys;
        std::vector<std::string> codes;
        int status;
    };
    // The stranger's key is given inline and the publisher's as a key file, so "second key of two"
    // shows that the matching key is found wherever it appears among those given.
    const std::vector<Case> cases = {
        {"hashed",
         [&](const std::string& path) { publisher.signFile(path, catalog, Form::Hashed, now); },
         {key},
         {},
         0},
        {"pure",
         [&](const std::string& path) { publisher.signFile(path, catalog, Form::Pure, now); },
         {key},
         {},
         0},
        {"second key of two",
         [&](const std::string& path) { publisher.signFile(path, catalog, Form::Hashed, now); },
         {stranger.publicKey(), publisher.publicKeyFile()},
         {},
         0},
        {"tampered",
         [&](const std::string& path) {
             // Signs the catalog first and then rewrites it with one more newline, so the
             // signature no longer matches the bytes the tool reads.
             publisher.signFile(path, catalog, Form::Hashed, now);
             testing::writeFile(path, catalog + "\n");
         },
         {key},
         {"signature-mismatch"},
         1},
        {"missing",
         [&](const std::string& path) { testing::writeFile(path, catalog); },
         {key},
         {"signature-missing"},
         1},
        {"another key",
         [&](const std::string& path) { stranger.signFile(path, catalog, Form::Hashed, now); },
         {key},
         {"signature-foreign-key"},
         1},
        {"malformed",
         [&](const std::string& path) {
             // The catalog alone is written first; the signature file then holds a comment line
             // and nothing else.
             testing::writeFile(path, catalog);
             testing::writeFile(path + ".minisig", "untrusted comment: nothing else\n");
         },
         {key},
         {"signature-malformed"},
         1},
        {"no timestamp",
         [&](const std::string& path) {
             // Signed with no timestamp and a trusted comment of "release 2.1", so the comment
             // carries no time to check.
             testing::writeFile(path, catalog);
             testing::writeFile(path + ".minisig",
                                publisher.sign(catalog, Form::Hashed, std::nullopt, "release 2.1"));
         },
         {key},
         {"signature-no-timestamp"},
         1},
        {"in the future",
         [&](const std::string& path) {
             // A timestamp 86,400 s (one day) ahead is reported as signature-future. The next case
             // shows that 30 s ahead gives no finding.
             publisher.signFile(path, catalog, Form::Hashed, now + 86400);
         },
         {key},
         {"signature-future"},
         1},
        {"a few seconds ahead",
         [&](const std::string& path) {
             publisher.signFile(path, catalog, Form::Hashed, now + 30);
         },
         {key},
         {},
         0},
        {"two timestamps",
         [&](const std::string& path) {
             // A trusted comment giving "timestamp:" twice, one second apart. Which time was meant
             // cannot be told, so the signature is reported as malformed.
             testing::writeFile(path, catalog);
             testing::writeFile(path + ".minisig",
                                publisher.sign(catalog, Form::Hashed, std::nullopt,
                                               "timestamp:" + std::to_string(now) +
                                                   " timestamp:" + std::to_string(now + 1)));
         },
         {key},
         {"signature-malformed"},
         1},
        {"larger than the app downloads",
         [&](const std::string& path) {
             // 16,385 newlines: one byte over the 16 KiB limit, which the tool treats as if no
             // signature were present.
             testing::writeFile(path, catalog);
             testing::writeFile(path + ".minisig", std::string(16 * 1024 + 1, '\n'));
         },
         {key},
         {"signature-missing"},
         1},
    };
    // Each case gets its own file name by index, so no case can pick up a signature written by
    // another.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string path = dir + "/vs-" + std::to_string(i) + ".plist";
        c.publish(path);
        std::vector<std::string> args = {"check", "--json"};
        for (const std::string& each : c.keys) {
            args.push_back("--public-key");
            args.push_back(each);
        }
        args.push_back(path);
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.errors;
        const auto report = nlohmann::json::parse(run.output);
        EXPECT_EQ(signatureCodes(report), c.codes) << c.name;
        const auto& signature = report["signature"];
        ASSERT_TRUE(signature.is_object()) << c.name;
        EXPECT_EQ(signature["source"], path + ".minisig") << c.name;
        // signature-future is reported yet still accepted. Every other signature code means the
        // app refuses the catalog.
        const bool refused = !c.codes.empty() && c.codes.front() != "signature-future";
        EXPECT_EQ(signature["accepted"], !refused) << c.name;
        // A refused signature keeps the app on Loading with its signature error line. An accepted
        // one, even if future-dated, lets it reach Ready.
        EXPECT_EQ(report["screen"], refused ? "Loading" : "Ready") << c.name;
        if (refused) {
            EXPECT_TRUE(report["appLine"].get<std::string>().starts_with(
                "Error verifying Plist signature: "))
                << c.name << ": " << report["appLine"];
        }
        // What a refused signature says of itself is not shown as if it were vouched for.
        for (const char* field : {"keyId", "form", "trustedComment", "timestamp"}) {
            EXPECT_EQ(signature[field].is_null(), refused) << c.name << ": " << field;
        }
    }
    // Named with --signature, from anywhere.
    const std::string elsewhere = dir + "/elsewhere.minisig";
    testing::writeFile(elsewhere, publisher.sign(catalog, Form::Pure, now));
    const ToolRun named =
        runTool({"check", "--public-key", key, "--signature", elsewhere, kSample});
    EXPECT_EQ(named.status, 0) << named.output << named.errors;
    EXPECT_TRUE(contains(named.output, "Signature: " + elsewhere + " good (key ")) << named.output;
    // Of two keys given, the report says which one signed.
    const ToolRun ofTwo = runTool({"check", "--public-key", stranger.publicKey(), "--public-key",
                                   publisher.publicKeyFile(), "--signature", elsewhere, kSample});
    EXPECT_TRUE(contains(ofTwo.output, " good (key " + keyIdText(parsePublicKey(key)->id) +
                                           " from --public-key " + publisher.publicKeyFile() +
                                           ", pure Ed25519"))
        << ofTwo.output;
    // A --signature that names a file which does not exist is the tool's own problem (exit 2,
    // standard output empty). A missing signature beside the catalog is instead the finding
    // signature-missing.
    const ToolRun unnamed =
        runTool({"check", "--public-key", key, "--signature", dir + "/none", kSample});
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_EQ(unnamed.output, "");
    EXPECT_TRUE(contains(unnamed.errors, "cannot open " + dir + "/none")) << unnamed.errors;
    std::filesystem::remove_all(dir);
}

// What an accepted signature's expiry tells the publisher, at a fixed time of checking.
TEST(CatalogToolTest, SignatureExpiryFindings) {
    const MinisignSigner publisher;
    const std::vector<PublicKey> keys = {*parsePublicKey(publisher.publicKey())};
    const std::string catalog = testing::readFile(kSample);
    // Fixed seconds since the epoch used as the moment of checking. kDay is 86,400 s.
    constexpr std::uint64_t kNow = 1800000000;
    constexpr std::uint64_t kDay = 86400;
    struct Case {
        const char* name;
        std::string comment;
        std::vector<std::string> codes;
        std::optional<std::uint64_t> expires;
        std::string says;  // in the last finding: what the hint blames, and the command it gives
    };
    // The re-signing command that the hints are expected to quote in full.
    const std::string sign = "orvalia-catalog sign --secret-key ~/.minisign/orvalia.key vs.plist";
    // Builds a trusted comment. For example, (kNow, kNow + kDay) gives "timestamp:1800000000
    // expires:1800086400 file:vs.plist", and a missing expiry leaves out the expires field.
    const auto signedAt = [](std::uint64_t at, std::optional<std::uint64_t> expires) {
        return "timestamp:" + std::to_string(at) +
               (expires ? " expires:" + std::to_string(*expires) : "") + " file:vs.plist";
    };
    // Boundaries: an expiry exactly one day ahead is "soon" while one second more is not. One that
    // passed 60 s ago is still "soon", while one that passed 3,600 s ago is expired.
    const std::vector<Case> cases = {
        {"no expiry", signedAt(kNow, std::nullopt), {"expiry-missing"}, std::nullopt, sign},
        {"a week ahead", signedAt(kNow, kNow + 7 * kDay), {}, kNow + 7 * kDay, ""},
        {"a day and a second ahead", signedAt(kNow, kNow + kDay + 1), {}, kNow + kDay + 1, ""},
        {"within a day",
         signedAt(kNow - kDay, kNow + kDay),
         {"signature-expires-soon"},
         kNow + kDay,
         "within a day: sign the catalog again with a later expiry before then (" + sign + ")"},
        {"passed within the clock's tolerance",
         signedAt(kNow - kDay, kNow - 60),
         {"signature-expires-soon"},
         kNow - 60,
         "The signature expired 1 minute ago, at 2027-01-15 07:59:00 UTC (1799999940) (within "
         "the 5 minutes the app allows for clocks"},
        {"passed",
         signedAt(kNow - 7 * kDay, kNow - 3600),
         {"signature-expired"},
         kNow - 3600,
         sign},
        {"ahead of the clock, without expiry",
         signedAt(kNow + kDay, std::nullopt),
         {"signature-future", "expiry-missing"},
         std::nullopt,
         sign},
        // A comment whose times cannot be read is the fault of the comment given to -t, not of
        // the file, which is exactly what minisign wrote.
        {"expiry before the timestamp",
         signedAt(kNow, kNow - 1),
         {"signature-malformed"},
         std::nullopt,
         "the trusted comment given to minisign -t is at fault, not the file: sign again with " +
             sign},
        {"milliseconds",
         "timestamp:" + std::to_string(kNow) + "000 file:vs.plist",
         {"signature-malformed"},
         std::nullopt,
         "the trusted comment given to minisign -t is at fault"},
        {"two timestamps",
         signedAt(kNow, std::nullopt) + " timestamp:" + std::to_string(kNow),
         {"signature-malformed"},
         std::nullopt,
         "the trusted comment given to minisign -t is at fault"},
    };
    // Each case signs the catalog anew with its own comment and checks it into an empty report.
    for (const Case& c : cases) {
        CatalogReport report;
        // The timestamp argument is nullopt because the case's comment already carries any times,
        // so nothing is added to it.
        const std::string signature =
            publisher.sign(catalog, MinisignSigner::Form::Hashed, std::nullopt, c.comment);
        // Fills the report's findings and its signature details from the catalog bytes, the
        // signature text, the name to report, the keys and the time given.
        checkReportSignature(report, std::span<const char>(catalog), signature, "vs.plist.minisig",
                             keys, kNow);
        std::vector<std::string> codes;
        for (const Finding& finding : report.findings) {
            codes.push_back(finding.code);
            // Each finding's severity must be the one its kind declares, so no code is raised at a
            // severity of its own choosing.
            EXPECT_EQ(finding.severity, findingKind(finding.code)->severity) << c.name;
        }
        EXPECT_EQ(codes, c.codes) << c.name;
        if (!c.says.empty()) {
            ASSERT_FALSE(report.findings.empty()) << c.name;
            EXPECT_TRUE(contains(report.findings.back().message, c.says))
                << c.name << ": " << report.findings.back().message;
        }
        ASSERT_TRUE(report.signature) << c.name;
        EXPECT_EQ(report.signature->expires, c.expires) << c.name;
        // Only a malformed comment is refused: an expired catalog is still shown.
        EXPECT_EQ(report.signature->accepted,
                  c.codes != std::vector<std::string>{"signature-malformed"})
            << c.name;
    }
    // A note, as opposed to a warning or an error, is the severity that the formats below must
    // count apart and that must never fail a check.
    EXPECT_EQ(findingKind("expiry-missing")->severity, Severity::Note);

    // The note in each format: counted apart, and never failing a check.
    const std::string path = scratchFolder() + "noted.plist";
    // Signed now with no expiry, so the only finding expected is the expiry-missing note.
    publisher.signFile(path, catalog, MinisignSigner::Form::Hashed, secondsNow());
    ToolRun run =
        runTool({"check", "--json", "--strict", "--public-key", publisher.publicKey(), path});
    // --strict makes warnings fail a check, yet with only a note the run still exits 0.
    EXPECT_EQ(run.status, 0) << run.errors;
    const auto report = nlohmann::json::parse(run.output);
    EXPECT_EQ(report["notes"], 1);
    EXPECT_EQ(report["findings"][0]["severity"], "note");
    run = runTool({"check", "--format", "sarif", "--public-key", publisher.publicKey(), path});
    EXPECT_EQ(nlohmann::json::parse(run.output)["runs"][0]["results"][0]["level"], "note");
    run = runTool({"check", "--format", "github", "--public-key", publisher.publicKey(), path});
    // GitHub's workflow command for a note is ::notice, titled with the finding's code.
    EXPECT_TRUE(run.output.starts_with("::notice file=" + path + ",title=expiry-missing::"))
        << run.output;
    run = runTool({"check", "--public-key", publisher.publicKey(), path});
    EXPECT_TRUE(contains(run.output, "  note    The signature has no expiry")) << run.output;
    EXPECT_TRUE(contains(run.output, "No errors or warnings.")) << run.output;
}

// For an address, the tool fetches the signature from the same address with ".minisig" appended.
TEST(CatalogToolTest, SignatureFetchedBesideAnAddress) {
    const MinisignSigner publisher;
    const std::string catalog = testing::readFile(kSample);
    LoopbackServer server;
    server.serve(testing::kCatalogPath, 200, catalog);
    const std::vector<std::string> args = {"check",
                                           "--json",
                                           "--public-key",
                                           publisher.publicKey(),
                                           "--ca-file",
                                           testing::testPki().caFile,
                                           server.catalogUrl()};
    // Not signed yet: the server answers 404 for the signature.
    ToolRun run = runTool(args);
    // A 404 for the signature is a finding (signature-missing, exit 1), not a failure to fetch the
    // catalog.
    EXPECT_EQ(run.status, 1) << run.errors;
    const auto unwithSignature = nlohmann::json::parse(run.output);
    EXPECT_FALSE(unwithSignature["signature"]["accepted"]);
    EXPECT_EQ(unwithSignature["signature"]["reason"],
              "the server has no signature beside the catalog (HTTP 404)");
    EXPECT_EQ(signatureCodes(unwithSignature), std::vector<std::string>{"signature-missing"});

    // Adds the signature at the catalog's path plus ".minisig". Form::Hashed is reported below as
    // "prehashed".
    server.serve(std::string(testing::kCatalogPath) + ".minisig", 200,
                 publisher.sign(catalog, MinisignSigner::Form::Hashed, secondsNow()),
                 "application/octet-stream");
    run = runTool(args);
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    const auto report = nlohmann::json::parse(run.output);
    EXPECT_TRUE(report["signature"]["accepted"]);
    EXPECT_EQ(report["signature"]["form"], "prehashed");
    // Two requests, one per run: the first run's request got the 404 and is counted too.
    EXPECT_EQ(server.requestCount(std::string(testing::kCatalogPath) + ".minisig"), 2);

    // Over the app's limit, a signature fetched is as missing as one read from a file.
    server.serve(std::string(testing::kCatalogPath) + ".minisig", 200,
                 std::string(16 * 1024 + 1, '\n'), "application/octet-stream");
    run = runTool(args);
    EXPECT_EQ(run.status, 1) << run.errors;
    const auto tooLarge = nlohmann::json::parse(run.output);
    EXPECT_EQ(signatureCodes(tooLarge), std::vector<std::string>{"signature-missing"});
    // Nothing from an oversized signature is reported, so its keyId stays null.
    EXPECT_TRUE(tooLarge["signature"]["keyId"].is_null());
}

// The same findings in each format, each read back by the rules its readers apply.
TEST(CatalogToolTest, FormatsForCi) {
    const std::vector<std::string> sources = {kBroken, kSample};
    // Checked with default options, like the runs below that do not pass --all, so the finding
    // counts match.
    const CatalogReport broken = checkCatalog(testing::readFile(kBroken));

    // SARIF 2.1.0: the fields its schema requires, and a result per finding.
    ToolRun run = runTool({"check", "--format", "sarif", kBroken, kSample});
    EXPECT_EQ(run.status, 1) << run.errors;
    const auto sarif = nlohmann::json::parse(run.output);
    EXPECT_EQ(sarif["version"], "2.1.0");
    ASSERT_TRUE(sarif["runs"].is_array());
    ASSERT_EQ(sarif["runs"].size(), 1u);
    const auto& sarifRun = sarif["runs"][0];
    ASSERT_TRUE(sarifRun["tool"]["driver"]["name"].is_string());
    // The driver's version must equal the one --version prints.
    EXPECT_EQ(sarifRun["tool"]["driver"]["version"], ORVALIA_VERSION) << "the --version's";
    const auto& rules = sarifRun["tool"]["driver"]["rules"];
    for (const auto& rule : rules) {
        EXPECT_TRUE(rule["id"].is_string());
        // A rule is described as a rule, not by the first finding of it.
        const FindingKind* kind = findingKind(rule["id"].get<std::string>());
        ASSERT_NE(kind, nullptr) << rule["id"];
        EXPECT_EQ(rule["shortDescription"]["text"], kind->description);
        EXPECT_EQ(rule["defaultConfiguration"]["level"], severityName(kind->severity));
    }
    const auto& results = sarifRun["results"];
    ASSERT_EQ(results.size(), broken.findings.size());
    std::size_t withLine = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& result = results[i];
        ASSERT_TRUE(result["message"]["text"].is_string());
        EXPECT_EQ(result["ruleId"], broken.findings[i].code);
        // ruleIndex must point into the rules array at the rule with the same id as the result.
        EXPECT_EQ(rules[result["ruleIndex"].get<std::size_t>()]["id"], result["ruleId"]);
        EXPECT_TRUE(result["level"] == "error" || result["level"] == "warning");
        const auto& location = result["locations"][0]["physicalLocation"];
        EXPECT_EQ(location["artifactLocation"]["uri"], kBroken);
        if (location.contains("region")) {
            EXPECT_GE(location["region"]["startLine"].get<int>(), 1);
            ++withLine;
        }
    }
    // Every result must carry a region whose startLine is at least 1.
    EXPECT_EQ(withLine, results.size()) << "every finding of broken.plist names an entry";

    // GitHub annotations: one workflow command per finding, nothing else.
    run = runTool({"check", "--format", "github", kBroken, kSample});
    EXPECT_EQ(run.status, 1);
    std::size_t annotations = 0;
    // Walks the output one line at a time, each line starting just after the previous newline.
    for (std::size_t at = 0; at < run.output.size(); at = run.output.find('\n', at) + 1) {
        const std::string line = run.output.substr(at, run.output.find('\n', at) - at);
        // Each line is an error or warning command for broken.plist with a line number; the clean
        // sample adds none.
        EXPECT_TRUE(line.starts_with("::error file=" + kBroken + ",line=") ||
                    line.starts_with("::warning file=" + kBroken + ",line="))
            << line;
        EXPECT_NE(line.find(",title="), std::string::npos) << line;
        ++annotations;
    }
    EXPECT_EQ(annotations, broken.findings.size());

    // JSON for several sources: an array of the single reports, in order.
    run = runTool({"check", "--json", kBroken, kSample});
    const auto documents = nlohmann::json::parse(run.output);
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0]["source"], kBroken);
    EXPECT_EQ(documents[1]["findings"].size(), 0u);
    EXPECT_EQ(documents[0]["findings"][0]["line"], 7) << "the first listing of 1.2.0";

    // --quiet: the findings alone, each with its file and line.
    run = runTool({"check", "--quiet", kBroken, kSample});
    std::size_t lines = 0;
    for (std::size_t at = 0; at < run.output.size(); at = run.output.find('\n', at) + 1) {
        // Each line must start with the path followed by a colon, and the count must equal
        // broken.plist's findings, so the sample prints nothing under --quiet.
        EXPECT_TRUE(run.output.compare(at, kBroken.size() + 1, kBroken + ":") == 0)
            << run.output.substr(at, 80);
        ++lines;
    }
    EXPECT_EQ(lines, broken.findings.size());
}

}  // namespace
}  // namespace orvalia::checker
