// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <string>
#include <vector>

#include "checker/catalog_tool.h"
#include "generated/build_config.h"
#include "platform/file_system.h"
#include "platform/output.h"

int main(int argc, char* argv[]) {
    // Drops argv[0], so the tool gets only the arguments given to it.
    const std::vector<std::string> args(argv + 1, argv + argc);
    orvalia::checker::ToolEnvironment environment;
    // Colour depends on whether stdout is a terminal and on NO_COLOR and TERM. getenv passes null
    // for a variable that is not set.
    environment.colour = orvalia::checker::wantsColour(
        orvalia::standardOutputIsTerminal(), std::getenv("NO_COLOR"), std::getenv("TERM"));
    environment.defaultCaFile = orvalia::build::kCatalogCaFile;
    // The program path is the checker inside the bundle.
    environment.program = orvalia::bundlePath() + "/orvalia-catalog";
    return orvalia::checker::runCatalogTool(args, environment);
}
