// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

namespace orvalia {

// Hands URLs to the app that the desktop registers for their scheme.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // Whether an app is registered for the URL's scheme.
    virtual bool canOpenURL(const std::string& url) = 0;

    // Hands the URL to that app and returns at once; the outcome is not observed.
    virtual void open(const std::string& url) = 0;
};

// The desktop's opener: the default handler of x-scheme-handler/<scheme>, launched with the URL as
// one argument, never through a shell.
std::unique_ptr<UrlOpener> makeDesktopUrlOpener();

}  // namespace orvalia
