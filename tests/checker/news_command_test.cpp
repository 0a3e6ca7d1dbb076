// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/minisign_signer.h"
#include "tool_run.h"

namespace orvalia::checker {
namespace {

using runs::contains;
using runs::runTool;
using runs::scratchFolder;
using runs::ToolRun;
using testing::MinisignSigner;

// Seconds since the Unix epoch by the system clock, so a row can sign a catalog an hour or a
// minute before or after the moment the tool runs.
std::uint64_t now() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// A catalog file of builds in order, each with the raw XML of its background check's keys.
std::string catalogFile(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& builds) {
    // The keys go into the order array in the order given, so the first pair is the build the
    // catalog lists first; every catalog here lists 7.2 above 7.1.
    std::string order = "<array>";
    std::string entries;
    for (const auto& [key, keys] : builds) {
        order += "<string>" + key + "</string>";
        // Each entry gets a version string equal to its key and then the raw XML of its keys
        // inside the same dict, so an empty second element gives a build that carries only its
        // version.
        entries += "<key>" + key + "</key><dict><key>version</key><string>" + key + "</string>" +
                   keys + "</dict>";
    }
    // The file is written into the scratch folder under the name given, and its path is returned
    // so it can be passed to the tool as an argument.
    const std::string path = scratchFolder() + name;
    testing::writeFile(path, testing::catalogXml(order + "</array>", entries));
    return path;
}

// The percent is put in as given, not checked, so callers can also give values the tool must
// refuse.
std::string rollout(const std::string& percent) {
    return "<key>rollout</key><string>" + percent + "</string>";
}

// Appended after a rollout key to mark the build critical in the same dict.
const std::string kCritical = "<key>critical</key><string>true</string>";

// What news says of shares in all, of builds told before, and of builds held for a reason.
TEST(NewsCommandTest, SaidInFull) {
    // tenth is the older catalog in every row below, so in each row 10 % of installs were already
    // told of 7.2 before the newer catalog is read.
    const std::string tenth = catalogFile("tenth.plist", {{"7.2", rollout("10")}, {"7.1", ""}});
    const std::string half = catalogFile("half.plist", {{"7.2", rollout("50")}, {"7.1", ""}});
    const std::string critical =
        catalogFile("critical.plist", {{"7.2", rollout("10") + kCritical}, {"7.1", ""}});
    // A rollout of 0 halts 7.2: the expected text lists it as held for every install, with the 10
    // % told before.
    const std::string halted = catalogFile("halted.plist", {{"7.2", rollout("0")}, {"7.1", ""}});
    // The rollout key appears twice in one dict, once as 0 and once as 100, and the tool must hold
    // the build rather than pick one.
    const std::string twice =
        catalogFile("twice.plist", {{"7.2", rollout("0") + rollout("100")}, {"7.1", ""}});
    // The footer is expected only where some build is told of; the halted and twice rows, which
    // tell of nothing, list it under saysNot.
    const std::string footer = "Shares are of the installs that checked OLD";
    // says holds parts that must appear in standard output and saysNot parts that must not; args
    // are the tool's arguments, older catalog before newer.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> says;
        std::vector<std::string> saysNot;
    } table[] = {
        {{"news", tenth, half},
         {"  Orvalia 7.2 (release), rollout 50 %, not critical: 50 % of installs in all: 40 % at "
          "their next check, 10 % told before\n",
          footer},
         {}},
        {{"news", tenth, critical},
         {"  Orvalia 7.2 (release), rollout 10 %, critical: 100 % of installs in all: 90 % at "
          "their next check, 10 % told before\n"
          "    The 10 % told of it before it was critical are not told again.\n"},
         {}},
        {{"news", tenth, halted},
         {"tells of no build.\nHeld for every install (the window still lists them):\n"
          "  Orvalia 7.2 (release), rollout 0 %; 10 % of installs were told of it before\n"},
         {footer}},
        {{"news", tenth, twice},
         {"  Orvalia 7.2 (release), held: \"rollout\" or \"critical\" is given twice, and nothing "
          "says which was meant; 10 % of installs were told of it before\n"},
         {footer}},
    };
    // Each row must exit with status 0 even when a build is held; failure messages name the newer
    // catalog, the last argument, and show the output. Worked example for the first row: 50 % in
    // all less the 10 % told before gives 40 % at the next check.
    for (const auto& row : table) {
        const ToolRun run = runTool(row.args);
        EXPECT_EQ(run.status, 0) << row.args.back() << run.errors;
        for (const std::string& part : row.says) {
            EXPECT_TRUE(contains(run.output, part)) << row.args.back() << "\n" << run.output;
        }
        for (const std::string& part : row.saysNot) {
            EXPECT_FALSE(contains(run.output, part)) << row.args.back() << "\n" << run.output;
        }
    }
    // The twice case in JSON: one held build, the same reason text as in the plain output, 10.0
    // percent told before, and a null signature because no --public-key was given.
    const auto document = nlohmann::json::parse(runTool({"news", "--json", tenth, twice}).output);
    ASSERT_EQ(document["held"].size(), 1u);
    EXPECT_EQ(document["held"][0]["heldBecause"],
              "\"rollout\" or \"critical\" is given twice, and nothing says which was meant");
    EXPECT_EQ(document["held"][0]["percentToldBefore"], 10.0);
    EXPECT_TRUE(document["signature"].is_null());
    // From 10 % to 50 %: percentTold counts only the 40 newly told, while percentInAll is the full
    // 50.
    const auto widened = nlohmann::json::parse(runTool({"news", "--json", tenth, half}).output);
    EXPECT_EQ(widened["news"][0]["percentTold"], 40.0);
    EXPECT_EQ(widened["news"][0]["percentInAll"], 50.0);
}

// With --public-key, news says whether apps built with the key will accept the new catalog at
// all: signed, with the key, and not older than the catalog they hold.
TEST(NewsCommandTest, WhetherTheNewCatalogWillBeAccepted) {
    // A fresh key pair; its public key is what news gets with --public-key, so only the signatures
    // it makes here can be accepted.
    const MinisignSigner publisher;
    // older holds only 7.1 and newer adds 7.2 with no rollout key, which is why every row expects
    // the forecast to say rollout 100 % (none given).
    const std::string older = catalogFile("signed-old.plist", {{"7.1", ""}});
    const std::string newer = catalogFile("signed-new.plist", {{"7.2", ""}, {"7.1", ""}});
    const std::string key = publisher.publicKey();
    const struct {
        const char* name;
        // olderAt is the timestamp put on the older catalog's signature in that row, newerAt the
        // one on the newer catalog's.
        std::uint64_t olderAt;
        std::optional<std::uint64_t> newerAt;  // none: NEW is not signed
        int status;
        std::string says;
    } table[] = {
        {"newer than the live one", now() - 60, now(), 0, "Signature of NEW: "},
        {"not signed", now() - 60, std::nullopt, 1, " refused: no signature came with"},
        {"older than the live one", now(), now() - 3600, 1, "before the newest one accepted here"},
    };
    // Rows: NEW signed a minute after OLD is accepted with status 0; NEW without a signature and
    // NEW signed an hour before OLD are both refused with status 1.
    for (const auto& row : table) {
        // The older catalog is signed again in every row with that row's timestamp, which replaces
        // the signature the previous row left.
        publisher.signFile(older, testing::readFile(older), MinisignSigner::Form::Hashed,
                           row.olderAt);
        // The newer catalog's signature from the previous row is removed first, so the unsigned
        // row finds no .minisig beside NEW.
        std::remove((newer + ".minisig").c_str());
        if (row.newerAt) {
            publisher.signFile(newer, testing::readFile(newer), MinisignSigner::Form::Hashed,
                               *row.newerAt);
        }
        // A refused NEW still gives the forecast below; only the status and the refusal line
        // differ.
        const ToolRun run = runTool({"news", "--public-key", key, older, newer});
        EXPECT_EQ(run.status, row.status) << row.name << "\n" << run.output << run.errors;
        EXPECT_TRUE(contains(run.output, row.says)) << row.name << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, "Orvalia 7.2 (release), rollout 100 % (none given)"))
            << row.name << ": the forecast follows";
        if (row.status != 0) {
            EXPECT_TRUE(contains(run.output, "Apps built with the keys given refuse NEW"))
                << row.name;
        }
        // The same run in JSON must report signature.accepted as true exactly where the plain run
        // exited with 0.
        const auto document = nlohmann::json::parse(
            runTool({"news", "--json", "--public-key", key, older, newer}).output);
        EXPECT_EQ(document["signature"]["accepted"], row.status == 0) << row.name;
    }
}

}  // namespace
}  // namespace orvalia::checker
