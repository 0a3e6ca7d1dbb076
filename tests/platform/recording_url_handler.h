// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace orvalia::testing {

// A real desktop handler for URL schemes, registered in a private XDG environment of this
// process: a desktop entry whose program records each launch (its argument count and its first
// argument) as one file in an inbox folder.
//
// GIO reads the desktop's registrations once per process, so the handler must be made before the
// process's first GIO call, typically in the test program's main.
class RecordingUrlHandler {
public:
    struct Delivery {
        int argumentCount = 0;
        std::string url;

        bool operator==(const Delivery&) const = default;
    };

    // Registers the handler as default for every scheme in `schemes` (none: a desktop where no
    // URL scheme has a handler) and points this process's XDG variables at the private folders.
    explicit RecordingUrlHandler(const std::vector<std::string>& schemes);
    ~RecordingUrlHandler();
    RecordingUrlHandler(const RecordingUrlHandler&) = delete;
    RecordingUrlHandler& operator=(const RecordingUrlHandler&) = delete;

    // The launches recorded so far, in no particular order.
    std::vector<Delivery> deliveries() const;
    // Waits until at least `count` launches are recorded (launching is asynchronous), giving up
    // after a generous bound; returns what has been recorded.
    std::vector<Delivery> waitForDeliveries(std::size_t count) const;
    // Forgets the launches recorded so far.
    void clear() const;

    // A private folder the tests may write into; its path holds only characters a URL may hold.
    const std::filesystem::path& scratch() const { return scratch_; }

private:
    std::filesystem::path root_;
    std::filesystem::path inbox_;
    std::filesystem::path scratch_;
};

}  // namespace orvalia::testing
