// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/catalog.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "catalog/duplicate_keys.h"
#include "catalog/grouping.h"
#include "catalog/plist_form.h"
#include "catalog/plist_limits.h"

namespace orvalia {

namespace {

// The parser gives no reason when it rejects a body, so say which form was tried and how much
// there was, which is what someone looking at a bad catalog needs first.
// `verdict` is the limit scan's, so a body that broke a limit is not scanned a second time.
std::string describeUnparsable(std::span<const char> body, PlistGuard verdict, bool binaryForm) {
    if (body.empty()) {
        return "the body is empty";
    }
    const std::string size = std::to_string(body.size()) + " bytes";
    switch (verdict) {
        case PlistGuard::TooDeep:
            return "arrays and dictionaries nest deeper than " + std::to_string(kMaxPlistNesting) +
                   " levels (" + size + ")";
        case PlistGuard::TooManyValues:
            return "binary property list refers to its values more often than it has bytes (" +
                   size + ")";
        case PlistGuard::OverValueLimit:
            return "property list holds more than " + std::to_string(kMaxPlistValues) +
                   " values, the most a catalog may hold (" + size + ")";
        case PlistGuard::Malformed:
        case PlistGuard::Parsable:
            break;
    }
    if (binaryForm) {
        return "malformed binary property list (" + size + ")";
    }
    if (body.size() > std::numeric_limits<uint32_t>::max()) {
        return "body too large to be a property list (" + size + ")";
    }
    return "not a property list in XML or binary form (" + size + ")";
}

// Weighs the parsed "order" as the limit scan weighs the arrays it finds at the top, before the
// app copies it: a malformed XML body that the parser accepts may have nested otherwise than the
// scan read it.
bool isOverweight(const PlistNode& order, const PlistWeight& weight, std::size_t bodyBytes) {
    std::uint64_t elements = 0;
    std::uint64_t text = 0;
    order.forEachArrayItem([&](const PlistNode& item) {
        ++elements;
        text += item.asString().value_or(std::string_view()).size();
    });
    return weighs(weight.values, std::max(weight.topElements, elements), bodyBytes,
                  std::max(weight.topBytes, text)) > kMaxPlistValues;
}

// What stands under "order" when it is no array of strings.
CatalogReading::OrderFault orderFault(const std::optional<PlistNode>& order) {
    CatalogReading::OrderFault fault;
    if (!order) {
        return fault;
    }
    fault.type = order->type();
    std::size_t position = 0;
    order->forEachArrayItem([&](const PlistNode& item) {
        ++position;
        if (item.type() != PLIST_STRING && fault.nonStrings++ == 0) {
            fault.firstNonString = position;
            fault.firstNonStringType = item.type();
        }
    });
    return fault;
}

// Whether an entry that the background check reads gives "rollout" or "critical". It reads them
// for the builds of each kind in "order" down to the first that gives neither: that build is
// told to every install, so its search for the newest build ends there. A catalog whose newest
// builds are not staged costs a lookup or two.
bool phaseKeysRead(const Catalog& catalog, const std::vector<std::string>& order) {
    bool releasesDone = false;
    bool nightliesDone = false;
    for (const std::string& key : order) {
        const bool nightly = isNightly(key);
        bool& done = nightly ? nightliesDone : releasesDone;
        // A key that the version picker lists nowhere is no build of either kind.
        if (done || (!nightly && !groupName(key))) {
            continue;
        }
        const std::optional<CatalogEntry> entry = entryFor(catalog, key);
        if (entry && (entry->lookup(keys::kRollout) || entry->lookup(keys::kCritical))) {
            return true;
        }
        done = true;
        if (releasesDone && nightliesDone) {
            break;
        }
    }
    return false;
}

}  // namespace

void recordPhaseKeysGivenTwice(const Catalog& catalog, std::span<const char> body) {
    if (isBinaryPlist(std::string_view(body.data(), body.size()))) {
        return;  // the binary form's tree shows them
    }
    for (const DuplicateKey& duplicate : findDuplicateKeys(body, catalog)) {
        if (!duplicate.entry || !duplicate.within.empty() ||
            (duplicate.key != keys::kRollout && duplicate.key != keys::kCritical)) {
            continue;
        }
        if (auto entry = entryFor(catalog, *duplicate.entry)) {
            entry->recordGivenTwice(duplicate.key);
        }
    }
}

std::string textValue(const CatalogEntry& entry, std::string_view key) {
    if (auto value = entry.lookup(key)) {
        if (auto text = value->asString()) {
            return std::string(*text);
        }
    }
    return key == keys::kHelperver ? "0" : "";
}

std::optional<CatalogEntry> entryFor(const Catalog& catalog, std::string_view key) {
    if (auto value = catalog.lookup(key)) {
        return value->asDictionary();
    }
    return std::nullopt;
}

CatalogReading readCatalog(std::span<const char> body) {
    CatalogReading reading;
    reading.binaryForm = isBinaryPlist(std::string_view(body.data(), body.size()));
    PlistWeight weight;
    auto root = PlistNode::parse(body, &reading.limits, &weight);
    if (!root) {
        reading.outcome = CatalogReading::Outcome::NotPropertyList;
        reading.parseError = describeUnparsable(body, reading.limits, reading.binaryForm);
        return reading;
    }
    if (root->type() != PLIST_DICT) {
        reading.outcome = CatalogReading::Outcome::RootNotDictionary;
        reading.rootType = root->type();
        return reading;
    }
    auto order = root->lookup(keys::kOrder);
    if (order && isOverweight(*order, weight, body.size())) {
        reading.outcome = CatalogReading::Outcome::NotPropertyList;
        reading.limits = PlistGuard::OverValueLimit;
        reading.parseError = describeUnparsable(body, reading.limits, reading.binaryForm);
        return reading;
    }
    auto keys = order ? order->asStringArray() : std::nullopt;
    if (!keys) {
        reading.outcome = CatalogReading::Outcome::NoOrder;
        reading.orderFault = orderFault(order);
        return reading;
    }
    if (!reading.binaryForm && phaseKeysRead(*root, *keys)) {
        recordPhaseKeysGivenTwice(*root, body);
    }
    reading.outcome = CatalogReading::Outcome::Loaded;
    reading.catalog = std::move(root);
    reading.order = std::move(*keys);
    return reading;
}

}  // namespace orvalia
