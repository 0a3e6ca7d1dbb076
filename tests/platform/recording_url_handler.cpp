// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/recording_url_handler.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orvalia::testing {

namespace {

namespace fs = std::filesystem;

// Records in the inbox take this suffix only once the launched script renames them, and
// deliveries() skips every other file, so a record still being written is never read.
constexpr std::string_view kDoneSuffix = ".done";

// Truncates any earlier content; a failed flush throws instead of leaving a handler that would
// record nothing.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// mkdtemp fills the trailing XXXXXX in place inside the string's buffer and creates that folder,
// so the returned path is the filled-in pattern.
fs::path makeRoot() {
    std::string pattern = (fs::temp_directory_path() / "orvalia-handler-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    return pattern;
}

}  // namespace

// Members are initialised in declaration order (root_, inbox_, scratch_), which lets inbox_ and
// scratch_ be built from root_.
RecordingUrlHandler::RecordingUrlHandler(const std::vector<std::string>& schemes)
    : root_(makeRoot()), inbox_(root_ / "inbox"), scratch_(root_ / "scratch") {
    const fs::path dataHome = root_ / "data";
    const fs::path configHome = root_ / "config";
    const fs::path applications = dataHome / "applications";
    // system-data and system-config stay empty, so the XDG_DATA_DIRS and XDG_CONFIG_DIRS set below
    // name folders that register nothing.
    for (const fs::path& folder : {inbox_, scratch_, applications, configHome,
                                   root_ / "system-data", root_ / "system-config"}) {
        fs::create_directories(folder);
    }

    // Each launch writes its record under a temporary name and renames it when complete, so a
    // reader never sees half a record.
    const fs::path program = root_ / "record-url";
    // The script writes the argument count, a newline, then the first argument with nothing after
    // it, so a URL holding newlines survives byte for byte; a launch with "x:a" followed by a
    // newline and "b" gives the record "1", newline, "x:a", newline, "b".
    writeFile(program,
              "#!/bin/sh\n"
              "part=$(mktemp '" +
                  inbox_.string() +
                  "/url.XXXXXX') || exit 1\n"
                  "{ printf '%s\\n' \"$#\"; printf '%s' \"$1\"; } > \"$part\"\n"
                  "mv \"$part\" \"$part" +
                  std::string(kDoneSuffix) + "\"\n");
    // Without the execute bit the desktop entry could not run the script.
    fs::permissions(program, fs::perms::owner_all);

    std::string mimeTypes;
    std::string defaults = "[Default Applications]\n";
    // For schemes {"a", "b"}, MimeType becomes "x-scheme-handler/a;x-scheme-handler/b;" and the
    // defaults get one line per scheme; with no schemes both are left without any scheme.
    for (const std::string& scheme : schemes) {
        mimeTypes += "x-scheme-handler/" + scheme + ";";
        defaults += "x-scheme-handler/" + scheme + "=orvalia-recording-handler.desktop\n";
    }
    // In Exec, %u is where the launcher puts the single URL it passes.
    writeFile(applications / "orvalia-recording-handler.desktop",
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Recording URL handler\n"
              "NoDisplay=true\n"
              "Exec=" +
                  program.string() +
                  " %u\n"
                  "MimeType=" +
                  mimeTypes + "\n");
    // mimeapps.list in XDG_CONFIG_HOME makes this entry the default for each registered scheme.
    writeFile(configHome / "mimeapps.list", defaults);

    // Only the private folders count: the machine's own registrations stay out of the tests.
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ / "system-data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ / "system-config").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
}

// The error_code overload keeps the destructor from throwing when the folder is already gone.
RecordingUrlHandler::~RecordingUrlHandler() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// The text before the first newline is the argument count, and everything after it is the URL; a
// record with no newline gets an empty URL, and stoi throws if the first line is not a number.
std::vector<RecordingUrlHandler::Delivery> RecordingUrlHandler::deliveries() const {
    std::vector<Delivery> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(inbox_)) {
        if (!entry.path().string().ends_with(kDoneSuffix)) {
            continue;
        }
        const std::string record = readFile(entry.path());
        const std::size_t lineEnd = record.find('\n');
        Delivery delivery;
        delivery.argumentCount = std::stoi(record.substr(0, lineEnd));
        delivery.url = lineEnd == std::string::npos ? "" : record.substr(lineEnd + 1);
        found.push_back(std::move(delivery));
    }
    return found;
}

// Polls every 10 ms for up to 30 s; on timeout it returns fewer than `count`, and it may also
// return more when extra launches have arrived.
std::vector<RecordingUrlHandler::Delivery> RecordingUrlHandler::waitForDeliveries(
    std::size_t count) const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<Delivery> found = deliveries();
    while (found.size() < count && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        found = deliveries();
    }
    return found;
}

// Removes unfinished temporary records as well; a launch still in flight can add a record after
// this returns.
void RecordingUrlHandler::clear() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(inbox_)) {
        fs::remove(entry.path());
    }
}

}  // namespace orvalia::testing
