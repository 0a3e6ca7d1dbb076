// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "support/fixtures.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvalia::testing {

std::string readFile(const std::string& path) {
    // Binary mode keeps every byte as stored, with no newline translation, and rdbuf streams the
    // whole file at once; an empty file gives an empty string.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string toBinaryPlist(std::string_view xml) {
    plist_t root = nullptr;
    // A parse failure leaves root null, and that is the only failure this function checks for.
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    if (root == nullptr) {
        throw std::runtime_error("fixture is not an XML property list");
    }
    char* binary = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &binary, &length);
    plist_free(root);
    // The bytes are copied into the returned string before the buffer that plist_to_bin filled is
    // released; root was freed first because the binary output does not depend on the tree.
    std::string bytes(binary, length);
    std::free(binary);
    return bytes;
}

std::string toBinaryPlistRenaming(std::string_view xml, std::string_view standIn,
                                  std::string_view name) {
    // Equal lengths make each replacement overwrite bytes in place, so the document's size and the
    // offset of every later byte stay the same.
    if (standIn.size() != name.size()) {
        throw std::invalid_argument("a stand-in name has the length of the name");
    }
    std::string binary = toBinaryPlist(xml);
    // The search resumes after the replaced text. For example, "aaaa" with `standIn` "aa" and
    // `name` "ab" becomes "abaa" at 0 and then "abab" at 2.
    for (std::size_t at = binary.find(standIn); at != std::string::npos;
         at = binary.find(standIn, at + name.size())) {
        binary.replace(at, name.size(), name);
    }
    return binary;
}

std::string catalogXml(std::string_view order, std::string_view entries) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    // The "order" key is written only when `order` is non-empty, so a test can build a catalog
    // without one.
    if (!order.empty()) {
        xml += "<key>order</key>";
        xml += order;
    }
    // Entries are inserted verbatim with no escaping, so the caller's XML must already be well
    // formed.
    xml += entries;
    xml += "</dict></plist>\n";
    return xml;
}

std::string versionsCatalog(const std::vector<std::string>& keys) {
    std::string order = "<array>";
    std::string entries;
    for (const std::string& key : keys) {
        order += "<string>" + key + "</string>";
        // Each key serves as both the dict key and its version string. Keys {"7.13.1","7.13.0"}
        // give an order array in that order and two entries whose "version" is their own key.
        entries +=
            "<key>" + key + "</key><dict><key>version</key><string>" + key + "</string></dict>";
    }
    return catalogXml(order + "</array>", entries);
}

}  // namespace orvalia::testing
