// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace orvalia::testing {

// Passes every call on to a real opener and notes the URLs it was asked about and asked to open,
// so a test can tell that nothing was handed over without waiting for a launch that never comes.
class ForwardingUrlOpener final : public UrlOpener {
public:
    explicit ForwardingUrlOpener(UrlOpener& real) : real_(real) {}

    bool canOpenURL(const std::string& url) override {
        queried.push_back(url);
        return real_.canOpenURL(url);
    }

    void open(const std::string& url) override {
        opened.push_back(url);
        real_.open(url);
    }

    std::vector<std::string> queried;
    std::vector<std::string> opened;

private:
    UrlOpener& real_;
};

}  // namespace orvalia::testing
