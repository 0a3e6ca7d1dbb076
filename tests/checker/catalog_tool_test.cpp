#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "checker/catalog_report.h"
#include "checker/catalog_tool.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"

namespace orvalia::checker {
namespace {

using testing::LoopbackServer;
using testing::ServerCertificate;

const std::string kSample = std::string(ORVALIA_SAMPLES) + "/vs.plist";
const std::string kBroken = std::string(ORVALIA_FIXTURES) + "/broken.plist";

struct ToolRun {
    int status = -1;
    std::string output;
};

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs the real executable with its output on a pipe, as a publisher's CI would.
ToolRun runTool(const std::vector<std::string>& args, const std::string& stdinFile = "/dev/null") {
    std::string command = shellQuoted(ORVALIA_CATALOG_TOOL);
    for (const std::string& arg : args) {
        command += " " + shellQuoted(arg);
    }
    command += " < " + shellQuoted(stdinFile) + " 2>&1";
    ToolRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CatalogToolTest, ChecksAnHttpsAddressWithTheTestAuthority) {
    LoopbackServer server;
    server.serve(testing::kCatalogPath, 200, testing::readFile(kSample));
    const ToolRun run =
        runTool({"check", "--ca-file", testing::testPki().caFile, server.catalogUrl()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "Catalog: " + server.catalogUrl() + " (XML property list, "))
        << run.output;
    EXPECT_TRUE(contains(run.output, "    Orvalia 2.1.x: 2.1.1, 2.1.0\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "No errors or warnings.")) << run.output;
    EXPECT_EQ(run.output.find('\x1B'), std::string::npos) << "colour on a pipe";
}

TEST(CatalogToolTest, AnErrorPageServedForTheCatalog) {
    LoopbackServer server;  // every path it was not given answers 404 with an HTML page
    const ToolRun run =
        runTool({"check", "--json", "--ca-file", testing::testPki().caFile, server.catalogUrl()});
    EXPECT_EQ(run.status, 1) << run.output;
    const auto report = nlohmann::json::parse(run.output);
    EXPECT_EQ(report["outcome"], "not-property-list");
    EXPECT_TRUE(report["appLine"].get<std::string>().starts_with("Error parsing Plist: "));
    ASSERT_EQ(report["findings"].size(), 1u);
    EXPECT_EQ(report["findings"][0]["code"], "body-html");
    EXPECT_EQ(report["screen"], "Loading");
}

TEST(CatalogToolTest, AnUntrustedServerCannotBeRead) {
    LoopbackServer server(ServerCertificate::SelfSigned);
    server.serve(testing::kCatalogPath, 200, testing::readFile(kSample));
    const ToolRun run = runTool({"check", "--json", server.catalogUrl()});
    EXPECT_EQ(run.status, 2) << run.output;
    const auto report = nlohmann::json::parse(run.output);
    EXPECT_EQ(report["outcome"], "unreadable");
    EXPECT_TRUE(report["appLine"].get<std::string>().starts_with("Error fetching Plist data: "))
        << report["appLine"];
    EXPECT_EQ(server.requestCount(testing::kCatalogPath), 0);
}

// The JSON document carries the same report as the checker's own, finding for finding.
TEST(CatalogToolTest, JsonReportReadBack) {
    const ToolRun run = runTool({"check", "--json", "--all", kBroken});
    EXPECT_EQ(run.status, 1);
    const auto document = nlohmann::json::parse(run.output);
    const CatalogReport expected = checkCatalog(testing::readFile(kBroken), {.allBuilds = true});

    EXPECT_EQ(document["source"], kBroken);
    EXPECT_EQ(document["outcome"], "loaded");
    EXPECT_EQ(document["form"], "xml");
    EXPECT_EQ(document["screen"], "Ready");
    EXPECT_EQ(document["selected"], "1.2.0");
    EXPECT_EQ(document["order"], expected.order);
    EXPECT_EQ(document["listedNowhere"], (std::vector<std::string>{"beta", "notes"}));
    EXPECT_EQ(document["errors"], expected.count(Severity::Error));
    EXPECT_EQ(document["warnings"], expected.count(Severity::Warning));
    ASSERT_EQ(document["findings"].size(), expected.findings.size());
    for (std::size_t i = 0; i < expected.findings.size(); ++i) {
        const Finding& finding = expected.findings[i];
        const auto& read = document["findings"][i];
        EXPECT_EQ(read["severity"], finding.severity == Severity::Error ? "error" : "warning");
        EXPECT_EQ(read["code"], finding.code);
        EXPECT_EQ(read["key"], finding.key ? nlohmann::json(*finding.key) : nullptr);
        EXPECT_EQ(read["message"], finding.message);
    }
    ASSERT_EQ(document["builds"].size(), expected.builds.size());
    for (std::size_t i = 0; i < expected.builds.size(); ++i) {
        const BuildDetails& build = expected.builds[i];
        const auto& read = document["builds"][i];
        EXPECT_EQ(read["key"], build.key);
        EXPECT_EQ(read["hasEntry"], build.hasEntry);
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
    EXPECT_EQ(groups[0]["builds"], (std::vector<std::string>{"1.2.0", "1.2.0-Nightly", "1.2.0"}));
}

TEST(CatalogToolTest, CommandLineAndExitStatus) {
    const std::string warningsOnly = ::testing::TempDir() + "warnings-only.plist";
    std::ofstream(warningsOnly) << testing::catalogXml("<array/>");
    const struct {
        std::vector<std::string> args;
        std::string stdinFile;
        int status;
        std::string says;
    } table[] = {
        {{"check", kSample}, "/dev/null", 0, "Ready to publish."},
        {{"check", "-"}, kSample, 0, "Catalog: - (XML property list,"},
        {{"check", kBroken}, "/dev/null", 1, "6 errors, 15 warnings"},
        {{"check", warningsOnly}, "/dev/null", 0, "0 errors, 1 warning:"},
        {{"check", "--strict", warningsOnly}, "/dev/null", 1, "0 errors, 1 warning:"},
        {{"check", "/nonexistent/vs.plist"},
         "/dev/null",
         2,
         "Could not read the catalog: cannot open /nonexistent/vs.plist"},
        {{"check", std::string(ORVALIA_FIXTURES)}, "/dev/null", 2, "is a folder"},
        {{"check", "http://catalog.example.org/orvalia/vs.plist"}, "/dev/null", 2, "HTTPS only"},
        {{"check"}, "/dev/null", 2, "check needs a SOURCE"},
        {{"check", kSample, kBroken}, "/dev/null", 2, "one SOURCE"},
        {{"check", "--colour", kSample}, "/dev/null", 2, "unknown option --colour"},
        {{"check", "--ca-file"}, "/dev/null", 2, "--ca-file needs"},
        {{kSample}, "/dev/null", 2, "did you mean 'check " + kSample + "'"},
        {{}, "/dev/null", 2, "Usage: orvalia-catalog check"},
        {{"--help"}, "/dev/null", 0, "Usage: orvalia-catalog check"},
        {{"check", "--help"}, "/dev/null", 0, "--ca-file PEM"},
        {{"--version"}, "/dev/null", 0, "Orvalia Helper version 3"},
    };
    for (const auto& row : table) {
        const ToolRun run = runTool(row.args, row.stdinFile);
        const std::string shown = row.args.empty() ? "(no arguments)" : row.args.front();
        EXPECT_EQ(run.status, row.status) << shown << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, row.says)) << shown << "\n" << run.output;
    }
}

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
        EXPECT_EQ(wantsColour(row.terminal, row.noColor, row.term), row.colour)
            << row.terminal << " " << (row.noColor ? row.noColor : "unset") << " "
            << (row.term ? row.term : "unset");
    }
}

}  // namespace
}  // namespace orvalia::checker
