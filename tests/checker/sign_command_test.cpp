// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog/minisign_format.h"
#include "catalog/signature_check.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/test_pki.h"
#include "tool_run.h"

namespace orvalia::checker {
namespace {

using runs::contains;
using runs::runProgram;
using runs::runTool;
using runs::scratchFolder;
using runs::ToolRun;
using testing::LoopbackServer;
using testing::MinisignSigner;

// kSample is the sample catalog the sign runs copy; kBroken is a catalog with errors, six of them
// by the case that signs it.
const std::string kSample = std::string(ORVALIA_SAMPLES) + "/vs.plist";
const std::string kBroken = std::string(ORVALIA_FIXTURES) + "/broken.plist";
// Seconds in a day: a signature made with 7 days must expire 7 × 86400 = 604800 seconds after its
// timestamp.
constexpr std::uint64_t kDay = 86400;

// Seconds since the Unix epoch, taken before and after each run to bound the signature's
// timestamp.
std::uint64_t now() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// A key pair that minisign made with a password, as `minisign -G` makes it by default (scrypt at
// minisign's own limits), the password read from standard input as minisign reads it there.
struct EncryptedKey {
    // The key pair minisign wrote, and two one-line password files, one right and one wrong.
    std::string publicKeyFile;
    std::string secretKeyFile;
    std::string passwordFile;
    std::string wrongPasswordFile;
};

// Made once per test run inside a static's initialiser and shared by every test that asks for it,
// since scrypt at minisign's limits is slow.
const EncryptedKey& encryptedKey() {
    static const EncryptedKey key = [] {
        const std::string dir = testing::makeTemporaryFolder();
        EncryptedKey made{dir + "/orvalia.pub", dir + "/orvalia.key", dir + "/password",
                          dir + "/wrong-password"};
        testing::writeFile(made.passwordFile, "correct horse\n");
        testing::writeFile(made.wrongPasswordFile, "wrong horse\n");
        // minisign -G asks for the password twice, to confirm it, so the input file holds it on
        // two lines.
        testing::writeFile(dir + "/typed-twice", "correct horse\ncorrect horse\n");
        const ToolRun run =
            runProgram({"minisign", "-G", "-p", made.publicKeyFile, "-s", made.secretKeyFile},
                       dir + "/typed-twice");
        // A failed key generation throws, so every test that needs the key fails here rather than
        // on missing files.
        if (run.status != 0) {
            throw std::runtime_error("minisign -G failed: " + run.errors);
        }
        return made;
    }();
    return key;
}

// A key file damaged in its key bytes, its base64 still whole.
std::string damagedKey(const std::string& keyFile, const std::string& to) {
    // The first line of a minisign key file is its comment; the change lands 100 characters into
    // the base64 line after it.
    std::string text = testing::readFile(keyFile);
    const std::size_t line = text.find('\n') + 1;
    // An 'A' becomes 'B' and anything else becomes 'A', so the character always changes and stays
    // a base64 letter: the file still decodes, but the key bytes differ.
    text[line + 100] = text[line + 100] == 'A' ? 'B' : 'A';
    testing::writeFile(to, text);
    return to;
}

// Runs sign under a terminal of its own (a pseudo-terminal), types `password` when it asks, and
// gives back what it wrote there; the password must not show.
constexpr const char* kTerminalLauncher = R"(import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
seen = b""
deadline = time.monotonic() + 60
def read_some():
    global seen
    ready, _, _ = select.select([fd], [], [], max(0, deadline - time.monotonic()))
    if not ready:
        sys.exit("sign never finished")
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        chunk = b""
    seen += chunk
    return chunk
while b"Password for " not in seen:
    if not read_some():
        break
if b"Password for " in seen:
    os.write(fd, sys.argv[1].encode() + b"\n")
while read_some():
    pass
_, status = os.waitpid(pid, 0)
sys.stdout.write(seen.decode(errors="replace"))
sys.exit(os.waitstatus_to_exitcode(status)))";

// A shell with job control, in a few lines: a session on a terminal of its own, sign started in
// a process group of its own in the foreground. At the password prompt it types Ctrl-Z, waits for
// sign to stop, says whether the terminal shows typing then, continues it, and types `password`
// at the prompt asked again. Writes what it saw, then what sign wrote on the terminal.
constexpr const char* kJobControlShell =
    R"(import fcntl, os, pty, select, signal, sys, termios, time
deadline = time.monotonic() + 60
def fail(what):
    sys.stdout.write(what + "\n")
    sys.stdout.flush()
    os._exit(3)
shell = os.fork()
if shell:
    sys.exit(os.waitstatus_to_exitcode(os.waitpid(shell, 0)[1]))
master, terminal = pty.openpty()
os.setsid()
fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
go_read, go_write = os.pipe()
job = os.fork()
if job == 0:
    os.setpgid(0, 0)
    os.read(go_read, 1)
    for fd in (0, 1, 2):
        os.dup2(terminal, fd)
    os.close(master)
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[2], sys.argv[2:])
os.setpgid(job, job)
os.tcsetpgrp(terminal, job)
os.write(go_write, b"g")
seen = b""
def read_until(text, count):
    global seen
    while seen.count(text) < count:
        ready, _, _ = select.select([master], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            fail("never saw %r %d times; saw %r" % (text, count, seen))
        seen += os.read(master, 4096)
def echo():
    return "on" if termios.tcgetattr(terminal)[3] & termios.ECHO else "off"
def wait_job(options):
    while time.monotonic() < deadline:
        pid, status = os.waitpid(job, options | os.WNOHANG)
        if pid:
            return status
        time.sleep(0.01)
    fail("sign never stopped or ended")
read_until(b"Password for ", 1)
os.write(master, b"\x1a")
if not os.WIFSTOPPED(wait_job(os.WUNTRACED)):
    fail("sign did not stop at Ctrl-Z")
os.tcsetpgrp(terminal, os.getpgrp())
print("stopped, echo " + echo())
os.tcsetpgrp(terminal, job)
os.killpg(job, signal.SIGCONT)
read_until(b"Password for ", 2)
print("asked again, echo " + echo())
os.write(master, sys.argv[1].encode() + b"\n")
os.close(terminal)
while True:
    ready, _, _ = select.select([master], [], [], max(0, deadline - time.monotonic()))
    if not ready:
        fail("sign never finished")
    try:
        chunk = os.read(master, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
status = wait_job(0)
sys.stdout.write(seen.decode(errors="replace"))
sys.exit(os.waitstatus_to_exitcode(status)))";

// Whether the signature file verifies for `catalog` with minisign itself and with the app's own
// check, and carries the comment that sign writes.
void expectVerified(const std::string& name, const std::string& catalog,
                    const std::string& signature, const std::string& publicKeyFile,
                    std::uint64_t from, std::uint64_t to, unsigned days) {
    // minisign itself must verify both the signature and the trusted comment's signature.
    const ToolRun minisign =
        runProgram({"minisign", "-V", "-m", catalog, "-x", signature, "-p", publicKeyFile});
    EXPECT_EQ(minisign.status, 0) << name << ": " << minisign.output << minisign.errors;
    EXPECT_TRUE(contains(minisign.output, "Signature and comment signature verified")) << name;

    const std::string bytes = testing::readFile(catalog);
    const std::string text = testing::readFile(signature);
    // The same files go through the app's own parsePublicKey and checkSignature with that one key.
    const auto key = parsePublicKey(testing::readFile(publicKeyFile));
    ASSERT_TRUE(key) << name;
    const PublicKey keys[] = {*key};
    const SignatureCheck check =
        checkSignature(std::span<const char>(bytes), std::string_view(text), keys);
    ASSERT_TRUE(check.accepted()) << name << ": " << check.reason;
    // sign must write the prehashed form, the one checkSignature marks as prehashed.
    EXPECT_TRUE(check.file->prehashed) << name;
    // The timestamp must fall between the times taken before and after the run, and expiry must be
    // exactly the given days later.
    ASSERT_TRUE(check.timestamp) << name;
    EXPECT_GE(*check.timestamp, from) << name;
    EXPECT_LE(*check.timestamp, to) << name;
    EXPECT_EQ(check.expires, *check.timestamp + days * kDay) << name;
    // The trusted comment names the file as vs.plist because every catalog signed in these tests
    // is named vs.plist.
    EXPECT_EQ(check.file->trustedComment, "timestamp:" + std::to_string(*check.timestamp) +
                                              " expires:" + std::to_string(*check.expires) +
                                              " file:vs.plist")
        << name;
}

TEST(SignCommandTest, RoundTrips) {
    const MinisignSigner plainKey;  // made with minisign -G -W: no password
    // A second key: the signature it makes beside /retired is one plainKey did not make.
    const MinisignSigner stranger;
    const EncryptedKey& encrypted = encryptedKey();
    // The CA of the test PKI, passed with --ca-file on each run that fetches the live catalog from
    // the loopback server.
    const std::string ca = testing::testPki().caFile;
    const std::string live = testing::readFile(kSample);
    LoopbackServer server;
    // The catalog path has nothing served beside it, so its .minisig answers 404 and the tool
    // reports no live signature yet.
    server.serve(testing::kCatalogPath, 200, live);
    server.serve("/older/vs.plist", 200, live);
    // Live signatures: /older signed by plainKey an hour ago, /ahead by plainKey an hour ahead,
    // /retired by stranger an hour ahead.
    server.serve("/older/vs.plist.minisig", 200,
                 plainKey.sign(live, MinisignSigner::Form::Hashed, now() - 3600),
                 "application/octet-stream");
    server.serve("/ahead/vs.plist", 200, live);
    server.serve("/ahead/vs.plist.minisig", 200,
                 plainKey.sign(live, MinisignSigner::Form::Hashed, now() + 3600),
                 "application/octet-stream");
    server.serve("/retired/vs.plist", 200, live);
    server.serve("/retired/vs.plist.minisig", 200,
                 stranger.sign(live, MinisignSigner::Form::Hashed, now() + 3600),
                 "application/octet-stream");
    // The live catalog with a new release in its first tenth.
    const auto entry = [](const std::string& key, const std::string& more) {
        // One catalog entry with the fields a build carries; more is raw XML appended inside its
        // dict.
        return "<key>" + key + "</key><dict><key>version</key><string>" + key +
               "</string><key>changelog</key><string>Fixes</string><key>downloadSize</key>"
               "<string>4 MB</string><key>link</key><string>https://x.example.org/" +
               key + ".tipa</string><key>helperver</key><string>3</string>" + more + "</dict>";
    };
    // 2.1.2 at a rollout of 10 above 2.1.1; against /older it gives the expected forecast of 10 %
    // of installs at their next check.
    const std::string widened = testing::catalogXml(
        "<array><string>2.1.2</string><string>2.1.1</string></array>",
        entry("2.1.2", "<key>rollout</key><string>10</string>") + entry("2.1.1", ""));
    // In the table, status 0 means signed, 1 a refusal over the catalog or the live signature, and
    // 2 a failure with the key, the password or the fetch.
    struct Case {
        const char* name;
        // The catalog path is added after these, and "sign" before them.
        std::vector<std::string> args;  // after "sign" and before the catalog
        int status;
        std::string says;                         // on standard output
        std::string complains;                    // on standard error
        std::optional<std::string> verifiesWith;  // the .pub; none: nothing may be written
        // A path to copy in, or the word "widened" for the built catalog above.
        std::string catalog = kSample;
        // The days the signature must stay valid: 7 unless --expires-in is given.
        unsigned days = 7;
        bool terminal = false;  // the password is typed on a terminal
    };
    // Signing after a live signature timestamped an hour ahead is refused with status 1, as is the
    // one by the other key; neither may leave a signature behind.
    const std::vector<Case> cases = {
        {"a key without a password",
         {"--secret-key", plainKey.secretKeyFile()},
         0,
         "Signed ",
         "",
         plainKey.publicKeyFile()},
        {"an encrypted key, its password from a file",
         {"--secret-key", encrypted.secretKeyFile, "--password-file", encrypted.passwordFile,
          "--expires-in", "30"},
         0,
         "Publish both files: upload them under temporary names, then rename the signature into "
         "place first and the catalog last.",
         "",
         encrypted.publicKeyFile,
         kSample,
         30},
        {"an encrypted key, its password typed on the terminal",
         {"--secret-key", encrypted.secretKeyFile},
         0,
         "Password for " + encrypted.secretKeyFile + ": ",
         "",
         encrypted.publicKeyFile,
         kSample,
         7,
         true},
        {"a wrong password",
         {"--secret-key", encrypted.secretKeyFile, "--password-file", encrypted.wrongPasswordFile},
         2,
         "",
         "orvalia-catalog: cannot open the secret key " + encrypted.secretKeyFile +
             ": wrong password for this key (or the key file is damaged)\n",
         std::nullopt},
        {"an encrypted key, and no terminal to ask on",
         {"--secret-key", encrypted.secretKeyFile},
         2,
         "",
         "is encrypted, and its password can be asked for on no terminal",
         std::nullopt},
        {"a damaged key",
         {"--secret-key", damagedKey(plainKey.secretKeyFile(), scratchFolder() + "damaged.key")},
         2,
         "",
         "the key is damaged\n",
         std::nullopt},
        {"no key at all",
         {"--secret-key", kSample},
         2,
         "",
         kSample + " is not a minisign secret key",
         std::nullopt},
        {"a catalog with errors",
         {"--secret-key", plainKey.secretKeyFile()},
         1,
         "",
         "has 6 errors, which the app would show: not signed",
         std::nullopt,
         kBroken},
        {"against an older live signature",
         {"--secret-key", plainKey.secretKeyFile(), "--ca-file", ca, "--against",
          server.baseUrl() + "/older/vs.plist"},
         0,
         "the background check tells of:\n  Orvalia 2.1.2 (release), rollout 10 %, not "
         "critical: 10 % of installs at their next check\n",
         "",
         plainKey.publicKeyFile(),
         "widened"},
        {"against a live catalog not signed yet",
         {"--secret-key", plainKey.secretKeyFile(), "--ca-file", ca, "--against",
          server.catalogUrl()},
         0,
         "The live catalog has no signature yet (the server has no signature beside the catalog "
         "(HTTP 404)).",
         "",
         plainKey.publicKeyFile()},
        {"against a newer live signature",
         {"--secret-key", plainKey.secretKeyFile(), "--ca-file", ca, "--against",
          server.baseUrl() + "/ahead/vs.plist"},
         1,
         "",
         ", not before now (",
         std::nullopt},
        {"against a newer live signature of another key",
         {"--secret-key", plainKey.secretKeyFile(), "--ca-file", ca, "--against",
          server.baseUrl() + "/retired/vs.plist"},
         1,
         "",
         "; not signed\n",
         std::nullopt},
        {"against an address that answers 404",
         {"--secret-key", plainKey.secretKeyFile(), "--ca-file", ca, "--against",
          server.baseUrl() + "/nothing/vs.plist"},
         2,
         "",
         "the server answered HTTP status 404 (Not Found)",
         std::nullopt},
    };
    // Each case signs a copy named vs.plist in a folder of its own, so no signature from an
    // earlier case can be found beside it.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string dir = scratchFolder() + "sign-" + std::to_string(i);
        std::filesystem::create_directories(dir);
        const std::string catalog = dir + "/vs.plist";
        // The "widened" word selects the built XML; any other value is read as a path.
        testing::writeFile(catalog,
                           c.catalog == "widened" ? widened : testing::readFile(c.catalog));
        std::vector<std::string> args = {"sign"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(catalog);
        // Taken before the run, to bound the timestamp from below.
        const std::uint64_t from = now();
        ToolRun run;
        // The password is typed through the pseudo-terminal launcher, and the typed text must not
        // come back in what the terminal showed.
        if (c.terminal) {
            std::vector<std::string> words = {"python3", "-c", kTerminalLauncher, "correct horse",
                                              ORVALIA_CATALOG_TOOL};
            words.insert(words.end(), args.begin(), args.end());
            run = runProgram(words);
            EXPECT_FALSE(contains(run.output, "correct horse")) << c.name << ": shown as typed";
        } else {
            run = runTool(args);
        }
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.output << run.errors;
        EXPECT_TRUE(contains(run.output, c.says)) << c.name << "\n" << run.output;
        EXPECT_TRUE(contains(run.errors, c.complains)) << c.name << "\n" << run.errors;
        // Where no complaint is expected, standard error must be empty, warnings included.
        if (c.complains.empty()) {
            EXPECT_EQ(run.errors, "") << c.name;
        }
        // Cases with no public key must not have written a signature file at all.
        if (c.verifiesWith) {
            expectVerified(c.name, catalog, catalog + ".minisig", *c.verifiesWith, from, now(),
                           c.days);
        } else {
            EXPECT_FALSE(std::filesystem::exists(catalog + ".minisig")) << c.name;
        }
    }
}

// Ctrl-Z at the password prompt: while sign is stopped the terminal shows typing again (the
// shell's own prompt must be readable), and once continued it asks again without showing it.
TEST(SignCommandTest, StoppedAtThePasswordPromptGivesTheTerminalBack) {
    // The same encrypted key as RoundTrips, so its password is "correct horse".
    const EncryptedKey& encrypted = encryptedKey();
    const std::string dir = scratchFolder() + "stopped";
    std::filesystem::create_directories(dir);
    const std::string catalog = dir + "/vs.plist";
    testing::writeFile(catalog, testing::readFile(kSample));
    const std::uint64_t from = now();
    // The job-control shell gets the password, the tool path and then sign's arguments, and prints
    // what it saw before what sign wrote.
    const ToolRun run =
        runProgram({"python3", "-c", kJobControlShell, "correct horse", ORVALIA_CATALOG_TOOL,
                    "sign", "--secret-key", encrypted.secretKeyFile, catalog});
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    // Typing shows while sign is stopped and is hidden again once sign asks a second time after
    // SIGCONT.
    EXPECT_TRUE(contains(run.output, "stopped, echo on\nasked again, echo off\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "Signed ")) << run.output;
    EXPECT_FALSE(contains(run.output, "correct horse")) << "shown as typed:\n" << run.output;
    expectVerified("stopped at the prompt", catalog, catalog + ".minisig", encrypted.publicKeyFile,
                   from, now(), 7);
}

// A signature is replaced whole, keeping the mode the publisher gave it, and --output puts it
// where it is asked for.
TEST(SignCommandTest, WritesTheSignatureWhereAndAsAsked) {
    const MinisignSigner key;
    const std::string dir = scratchFolder() + "written";
    std::filesystem::create_directories(dir);
    const std::string catalog = dir + "/vs.plist";
    testing::writeFile(catalog, testing::readFile(kSample));
    // An old signature with mode 0640 sits where sign will write.
    testing::writeFile(catalog + ".minisig", "an old signature\n");
    ::chmod((catalog + ".minisig").c_str(), 0640);
    const std::uint64_t from = now();
    ToolRun run = runTool({"sign", "--secret-key", key.secretKeyFile(), catalog});
    ASSERT_EQ(run.status, 0) << run.errors;
    expectVerified("replaced", catalog, catalog + ".minisig", key.publicKeyFile(), from, now(), 7);
    struct stat status {};
    ASSERT_EQ(::stat((catalog + ".minisig").c_str(), &status), 0);
    // The mask 07777 keeps the permission bits plus setuid, setgid and sticky, so the new file
    // must have exactly 0640.
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    // The upload folder is not made here, so sign must create it for --output.
    const std::string elsewhere = dir + "/upload/vs.plist.minisig";
    run = runTool({"sign", "--secret-key", key.secretKeyFile(), "--expires-in", "366", "--output",
                   elsewhere, catalog});
    ASSERT_EQ(run.status, 0) << run.errors;
    // from is still the first run's start, a window that covers this run too; 366 days must appear
    // in the expiry.
    expectVerified("--output", catalog, elsewhere, key.publicKeyFile(), from, now(), 366);
    EXPECT_TRUE(contains(run.output, ": " + elsewhere + " (timestamp ")) << run.output;

    // A catalog with warnings is signed, and the warnings are counted.
    testing::writeFile(catalog, testing::catalogXml("<array/>"));
    run = runTool({"sign", "--secret-key", key.secretKeyFile(), catalog});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(contains(run.output, catalog + " has 1 warning (orvalia-catalog check "))
        << run.output;
}

// The daily job: a systemd timer and service that systemd reads without a word, and the same as a
// crontab line, with the paths made absolute.
TEST(SignCommandTest, PrintsADailyJob) {
    const EncryptedKey& encrypted = encryptedKey();
    const std::string catalog = scratchFolder() + "job/vs.plist";
    std::filesystem::create_directories(scratchFolder() + "job");
    testing::writeFile(catalog, testing::readFile(kSample));
    ::chmod(encrypted.passwordFile.c_str(), 0600);
    ToolRun run =
        runTool({"sign", "--print-job", "--secret-key", encrypted.secretKeyFile, "--password-file",
                 encrypted.passwordFile, "--expires-in", "4", catalog});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    // The tool path and the key, password and catalog paths as the test passed them, with the
    // arguments in the order given.
    const std::string command = std::string(ORVALIA_CATALOG_TOOL) + " sign --secret-key " +
                                encrypted.secretKeyFile + " --password-file " +
                                encrypted.passwordFile + " --expires-in 4 " + catalog;
    EXPECT_TRUE(contains(run.output, "\nExecStart=" + command + "\n")) << run.output;
    // The crontab form runs the same command each day at 04:17, behind a # so it is not read as a
    // unit line.
    EXPECT_TRUE(contains(run.output, "\n# 17 4 * * * " + command + "\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "\nOnCalendar=daily\n")) << run.output;

    // Each unit as systemd reads it.
    const std::string units = scratchFolder() + "units";
    std::filesystem::create_directories(units);
    std::vector<std::string> paths;
    std::ofstream file;
    std::size_t at = 0;
    // Each header line naming ~/.config/systemd/user/orvalia-catalog-sign.* starts a new file
    // named after that path's last part; lines after it go into that file, until the crontab
    // section.
    while (at < run.output.size()) {
        const std::size_t end = run.output.find('\n', at);
        const std::string line = run.output.substr(at, end - at);
        // A last line with no newline ends the loop at the output's end.
        at = end == std::string::npos ? run.output.size() : end + 1;
        if (line.starts_with("# ~/.config/systemd/user/orvalia-catalog-sign.")) {
            file.close();
            paths.push_back(units + "/" + line.substr(line.rfind('/') + 1));
            file.open(paths.back());
        } else if (line.starts_with("# Or the same as a line")) {
            break;
        } else if (file.is_open()) {
            file << line << "\n";
        }
    }
    file.close();
    // The header must start exactly two files, the timer and the service.
    ASSERT_EQ(paths.size(), 2u) << run.output;
    // A fresh runtime folder as XDG_RUNTIME_DIR, with standard input from /dev/null, so
    // systemd-analyze --user can run without a user session; it is removed afterwards.
    const std::string runtime = testing::makeTemporaryFolder();
    std::vector<std::string> verify = {"systemd-analyze", "--user", "--man=no", "verify"};
    verify.insert(verify.end(), paths.begin(), paths.end());
    const ToolRun analyzed = runProgram(verify, "/dev/null", {{"XDG_RUNTIME_DIR", runtime}});
    std::filesystem::remove_all(runtime);
    EXPECT_EQ(analyzed.status, 0) << analyzed.output << analyzed.errors;
    // Any message naming the units counts against them, even with status 0.
    EXPECT_FALSE(contains(analyzed.output + analyzed.errors, "orvalia-catalog-sign"))
        << analyzed.output << analyzed.errors;

    // No one is there to type a password, and what cannot be read now fails the job later.
    run = runTool({"sign", "--print-job", "--secret-key", encrypted.secretKeyFile, catalog});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.errors, "give --password-file FILE")) << run.errors;
    EXPECT_EQ(run.output, "");
    // A password file that does not exist fails now with status 2, rather than at the job's first
    // run.
    run = runTool({"sign", "--print-job", "--secret-key", encrypted.secretKeyFile,
                   "--password-file", scratchFolder() + "none", catalog});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.errors, "cannot read the password file")) << run.errors;
}

}  // namespace
}  // namespace orvalia::checker
