// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// Links as a catalog could give them, through the installer request and the URL check that
// decides whether it is handed over. An accepted request must reach the installer's scheme when
// the desktop reads its scheme back.
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "details/installer.h"

namespace {

void require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvalia;
    const std::string_view link(reinterpret_cast<const char*>(data), size);
    (void)isAcceptedUrl(link);

    const std::string request = installerRequest(link);
    require(request.size() == kInstallerRequestPrefix.size() + link.size());
    if (!isAcceptedUrl(request)) {
        return 0;
    }
    for (const char c : request) {
        const auto byte = static_cast<unsigned char>(c);
        require(byte > 0x20 && byte < 0x7F && c != '"' && c != '`' && c != '<' && c != '>');
    }
    gchar* scheme = g_uri_parse_scheme(request.c_str());
    require(scheme != nullptr && std::string_view(scheme) == "apple-magnifier");
    g_free(scheme);
    return 0;
}
