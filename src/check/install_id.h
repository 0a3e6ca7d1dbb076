// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "check/linked.h"
#include "platform/state_file.h"
#include "rollout/rollout.h"

namespace orvalia {

// The install id in a file of the app's state folder (StateFile), readable by this user alone. It
// decides which rollouts take this install in and is never sent anywhere.
class InstallIdFile {
public:
    static constexpr std::string_view kFileName = "install-id";

    // The file: the id's 16 bytes as 32 lower-case hex digits and a line feed. Anything else
    // does not read back.
    static std::string encode(const InstallId& id);
    static std::optional<InstallId> decode(std::string_view file);

    // 128 bits from the system's random source; absent when it has none.
    static std::optional<InstallId> draw();

    // `folder` is the app's state folder, empty when there is none.
    explicit InstallIdFile(const std::string& folder);
    const std::string& path() const { return file_.path(); }

    // The id kept in the file; absent when there is none, or it does not read back.
    std::optional<InstallId> read() const;

    // The id kept in the file, made readable by this user alone should it have been widened. When
    // there is none, or it does not read back (damaged, cut short), one is drawn and kept. Absent,
    // with the reason in `error`, when none can be kept: an id drawn for one check only would not
    // be the install's bucket. Called while the known builds are held (KnownBuildsFile::Change), so
    // that two checks at once keep one id.
    std::optional<InstallId> readOrDraw(std::string* error) const;

private:
    StateFile file_;
};

}  // namespace orvalia
