// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "support/minisign_signer.h"

namespace orvalia::testing {

// A fresh folder of a test's own (makeTemporaryFolder), removed with all it holds when the object
// goes. Declared before whatever writes into it (a loader and its HTTP client, a screen, a
// recorder), it goes after them: by then their work is joined, and nothing writes into a folder
// being removed.
class TemporaryFolder {
public:
    TemporaryFolder() : path_(makeTemporaryFolder()) {}
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace orvalia::testing
