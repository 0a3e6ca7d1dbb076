// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace orvalia {

// The user's folders by the XDG base directory rules, and the app's own folder in each. Every
// folder the app keeps files in comes from here.

// The name of the app's folder inside the user's cache, state and configuration folders.
inline constexpr std::string_view kAppFolderName = "orvalia-helper";

// The user's home folder: $HOME when it is an absolute path, otherwise the one the user database
// gives (a service or a login without HOME). Empty when neither has one.
std::string homeFolder();

// The user's folders. Each is its XDG variable when that holds an absolute path (a relative one
// is invalid by the rules and ignored), otherwise its default under the home folder; empty when
// there is no home folder either.
std::string userCacheDirectory();   // $XDG_CACHE_HOME, ~/.cache: what can be fetched again
std::string userStateDirectory();   // $XDG_STATE_HOME, ~/.local/state: kept across restarts
std::string userConfigDirectory();  // $XDG_CONFIG_HOME, ~/.config: settings

// Why a file cannot be kept in the user's cache or state folder when its lookup above gives none,
// for the line that says so: "no state folder (neither XDG_STATE_HOME nor a home folder is set)".
std::string noCacheFolderReason();
std::string noStateFolderReason();

// The app's folder inside one of the user's folders; empty when that folder is unknown.
std::string appFolder(const std::string& userDirectory);

}  // namespace orvalia
