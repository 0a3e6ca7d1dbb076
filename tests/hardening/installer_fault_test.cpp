// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>

#include "catalog/catalog.h"
#include "details/installer.h"

namespace orvalia {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Truncates and rewrites the whole file in binary mode, so no line ends are translated; a failed
// flush throws, so a test never goes on with a mode, release or script file that was not fully
// written.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// An installer registered for the installer's scheme in a private XDG environment, whose
// behaviour the test picks before each hand-off: "hang" waits until released, "fail" complains
// on both of its outputs and exits with an error at once. Each launch leaves a "started.PID" file,
// and a "finished.PID" file when it ends.
class MisbehavingInstaller {
public:
    MisbehavingInstaller() {
        // mkdtemp replaces the trailing six X characters in place, which is why the pattern lives
        // in a mutable string handed over through data(); the folder it creates becomes the root
        // for every file below.
        std::string pattern = (fs::temp_directory_path() / "orvalia-installer-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        root_ = pattern;
        const fs::path applications = root_ / "data" / "applications";
        // The system data and config folders stay empty, so lookups through XDG_DATA_DIRS and
        // XDG_CONFIG_DIRS find only these folders and no handler that is installed elsewhere on
        // the machine.
        for (const fs::path& folder : {applications, root_ / "config", root_ / "runs",
                                       root_ / "system-data", root_ / "system-config"}) {
            fs::create_directories(folder);
        }
        const fs::path program = root_ / "installer";
        const std::string runs = (root_ / "runs").string();
        // The script marks started.PID before reading the mode file, and reads that file on every
        // launch, so a behave call affects only later launches. In "hang" it polls for the release
        // file every 50 ms and then falls through to mark finished; "fail" prints to stdout and
        // stderr, marks finished and exits with 3; any other mode marks finished at once.
        writeFile(program,
                  "#!/bin/sh\n"
                  "touch '" +
                      runs +
                      "/started.'$$\n"
                      "case \"$(cat '" +
                      (root_ / "mode").string() +
                      "')\" in\n"
                      "hang)\n"
                      "    while [ ! -e '" +
                      (root_ / "release").string() +
                      "' ]; do\n"
                      "        sleep 0.05\n"
                      "    done ;;\n"
                      "fail)\n"
                      "    echo \"installer: cannot install $1\"\n"
                      "    echo 'installer: giving up' >&2\n"
                      "    touch '" +
                      runs +
                      "/finished.'$$\n"
                      "    exit 3 ;;\n"
                      "esac\n"
                      "touch '" +
                      runs + "/finished.'$$\n");
        // owner_all grants read, write and execute to the owner alone; without the execute bit the
        // desktop entry's Exec line could not start the script.
        fs::permissions(program, fs::perms::owner_all);
        // The %u field code passes the opened URL to the script as $1, which the fail branch
        // echoes; NoDisplay keeps the entry out of menus.
        writeFile(applications / "orvalia-misbehaving-installer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Misbehaving installer\n"
                  "NoDisplay=true\nExec=" +
                      program.string() + " %u\nMimeType=x-scheme-handler/apple-magnifier;\n");
        // mimeapps.list under XDG_CONFIG_HOME names this entry as the default handler for the
        // scheme, so opening a URL of that scheme launches the script.
        writeFile(root_ / "config" / "mimeapps.list",
                  "[Default Applications]\n"
                  "x-scheme-handler/apple-magnifier=orvalia-misbehaving-installer.desktop\n");
        // Passing 1 as the last argument overwrites whatever the test's environment already held;
        // these values must be in place before the first GIO call, as main notes.
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root_ / "system-data").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root_ / "system-config").c_str(), 1);
        // Without XDG_CURRENT_DESKTOP, no desktop-specific mimeapps.list variant can take
        // precedence over the one written above.
        unsetenv("XDG_CURRENT_DESKTOP");
    }

    // Releases any hanging launch first, then waits for every launch that started to finish, so no
    // script is still writing under root_ when the tree is removed; waitFor gives up after 30 s
    // and its result is ignored here.
    ~MisbehavingInstaller() {
        release();
        waitFor("finished.", count("started."));
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(root_, ignored);
    }

    void behave(const std::string& mode) const { writeFile(root_ / "mode", mode); }
    void release() const { writeFile(root_ / "release", ""); }
    // Clears the release file and every run marker, so each test counts launches from zero and a
    // new "hang" launch waits until released again.
    void reset() const {
        fs::remove(root_ / "release");
        for (const auto& entry : fs::directory_iterator(root_ / "runs")) {
            fs::remove(entry.path());
        }
    }

    // Rescans the runs folder on each call; "started." and "finished." as prefixes tell the two
    // kinds of marker apart.
    int count(const std::string& prefix) const {
        int found = 0;
        for (const auto& entry : fs::directory_iterator(root_ / "runs")) {
            found += entry.path().filename().string().starts_with(prefix) ? 1 : 0;
        }
        return found;
    }
    // Waits, within a generous bound, until `n` launches have left a file with this prefix.
    bool waitFor(const std::string& prefix, int n) const {
        // The 30 s bound turns a launch that never shows up into a false result instead of a test
        // that hangs; for example, waitFor("finished.", 2) with one marker present keeps polling
        // every 10 ms until a second marker appears or time runs out.
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        while (count(prefix) < n) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

private:
    fs::path root_;
};

// Set by main to the object that lives in main's frame, before any test runs; fixtures dereference
// it without checking.
const MisbehavingInstaller* installer = nullptr;

// Children of this process that have ended and not been reaped.
int zombieChildren() {
    int zombies = 0;
    const std::string self = std::to_string(getpid());
    // Entries of /proc that are not processes have no status file, so the stream fails, the loop
    // reads nothing and they count as neither zombie nor ours.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        bool zombie = false;
        bool ours = false;
        while (std::getline(status, line)) {
            // A zombie's State line reads "Z (zombie)" after the tab, and the other states'
            // letters and words hold no capital Z, so finding one on that line is enough.
            zombie = zombie || (line.starts_with("State:") && line.find('Z') != std::string::npos);
            // The whole line must match, tab included, so a parent PID that merely begins with
            // this process's digits is not taken for ours.
            ours = ours || line == "PPid:\t" + self;
        }
        zombies += zombie && ours ? 1 : 0;
    }
    return zombies;
}

const CatalogEntry& entry() {
    static const std::string xml =
        "<plist version=\"1.0\"><dict><key>link</key><string>https://dl.example.org/o.ipa"
        "</string></dict></plist>";
    // Parsed once into a function-local static and dereferenced without a check, so both tests
    // hand the opener the same entry, whose only key is a link.
    static const CatalogEntry parsed = *PlistNode::parse(std::span<const char>(xml));
    return parsed;
}

class InstallerFaults : public ::testing::Test {
protected:
    // Runs before every test, so the marker counts and the release file left by the previous test
    // never leak into the next one.
    void SetUp() override { installer->reset(); }
    // A fresh opener is built for each test, after main has set the XDG variables.
    std::unique_ptr<UrlOpener> opener = makeDesktopUrlOpener();
};

TEST_F(InstallerFaults, AHangingInstallerDoesNotHoldTheAppUp) {
    installer->behave("hang");
    ::testing::internal::CaptureStdout();
    openCustomURL(entry(), *opener);
    ASSERT_TRUE(installer->waitFor("started.", 1));
    // The hand-off has returned while the installer still runs, and the next one goes through.
    EXPECT_EQ(installer->count("finished."), 0);
    // A second hand-off while the first script still polls must launch a second process, not queue
    // behind the first.
    openCustomURL(entry(), *opener);
    ASSERT_TRUE(installer->waitFor("started.", 2));
    EXPECT_EQ(installer->count("finished."), 0);
    // The hanging scripts print nothing, so any text here came from the hand-off itself.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    // Both hanging launches see the same release file, so this one write lets both of them finish.
    installer->release();
    EXPECT_TRUE(installer->waitFor("finished.", 2));
}

TEST_F(InstallerFaults, AFailingInstallerAddsNothingToTheAppsOutput) {
    installer->behave("fail");
    ::testing::internal::CaptureStdout();
    // Three hand-offs in a row, each launching a script that fails at once.
    for (int press = 0; press < 3; ++press) {
        openCustomURL(entry(), *opener);
    }
    // Each installer writes its complaints before it leaves its finished file.
    ASSERT_TRUE(installer->waitFor("finished.", 3));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // All three scripts have exited by now, so any that the opener did not reap would still show
    // up as zombies whose parent is this process.
    EXPECT_EQ(zombieChildren(), 0);
}

}  // namespace
}  // namespace orvalia

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before any GIO call: GIO reads the desktop's handlers once per process.
    const orvalia::MisbehavingInstaller installer;
    // The installer's destructor runs only after RUN_ALL_TESTS returns, so every test can use it
    // through the global pointer.
    orvalia::installer = &installer;
    return RUN_ALL_TESTS();
}
