// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/duplicate_keys.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "catalog/plist_form.h"
#include "catalog/xml_markup.h"

namespace orvalia {

namespace {

// How a finding names one step down from a container: a dictionary's key, or an array's item.
struct Step {
    std::string key;                  // the key the value stands under, in a dictionary
    std::optional<std::size_t> item;  // its place (from 1), in an array
};

std::string stepsText(std::span<const Step> steps) {
    std::string text;
    for (const Step& step : steps) {
        if (!text.empty()) {
            text += ' ';
        }
        text += step.item ? "item " + std::to_string(*step.item) : "\"" + step.key + "\"";
    }
    return text;
}

// Where a dictionary stands, for a DuplicateKey: `steps` lead from the root to it.
void placeOf(std::span<const Step> steps, DuplicateKey& duplicate) {
    if (steps.empty()) {
        return;
    }
    duplicate.entry =
        steps.front().item ? "item " + std::to_string(*steps.front().item) : steps.front().key;
    duplicate.within = stepsText(steps.subspan(1));
}

// The XML form, read as libplist reads it: a <key> inside a dictionary names the value after it.
class XmlDuplicates {
public:
    explicit XmlDuplicates(std::string_view body) : body_(body), reader_(body) {}

    std::vector<DuplicateKey> run() {
        XmlMarkup markup;
        while (reader_.next(markup) && markup.terminated) {
            if (markup.kind == XmlMarkup::Kind::EndTag) {
                const std::string_view name = reader_.name(markup);
                if ((name == "dict" || name == "array") && !open_.empty()) {
                    open_.pop_back();
                    steps_.pop_back();
                }
                continue;
            }
            if (markup.kind != XmlMarkup::Kind::StartTag &&
                markup.kind != XmlMarkup::Kind::EmptyTag) {
                continue;  // a comment, CDATA section, declaration or processing instruction
            }
            const std::string_view name = reader_.name(markup);
            if (name == "plist") {
                continue;
            }
            if (name == "key" && markup.kind == XmlMarkup::Kind::StartTag && !open_.empty() &&
                open_.back().dictionary) {
                if (!readKey(markup)) {
                    break;
                }
                continue;
            }
            const Step step = nextStep();
            if ((name == "dict" || name == "array") && markup.kind == XmlMarkup::Kind::StartTag) {
                open_.push_back({.dictionary = name == "dict", .keys = {}, .items = 0});
                steps_.push_back(step);
            }
        }
        return std::move(found_);
    }

private:
    struct Container {
        bool dictionary = false;
        struct Key {
            std::size_t firstLine = 0;
            bool reported = false;
        };
        std::unordered_map<std::string, Key> keys;
        std::size_t items = 0;  // an array's items so far
    };

    // The step to the value that starts now: under the last key read, or the array's next item.
    Step nextStep() {
        if (open_.empty()) {
            return {};
        }
        Container& container = open_.back();
        if (container.dictionary) {
            return {.key = std::move(lastKey_), .item = std::nullopt};
        }
        return {.key = {}, .item = ++container.items};
    }

    std::size_t lineAt(std::size_t offset) {
        line_ += static_cast<std::size_t>(
            std::count(body_.begin() + static_cast<std::ptrdiff_t>(counted_),
                       body_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        counted_ = offset;
        return line_;
    }

    // A dictionary's key; false when its end tag is missing.
    bool readKey(const XmlMarkup& markup) {
        const std::size_t close = body_.find("</key", markup.end);
        const std::size_t end = close == std::string_view::npos ? close : body_.find('>', close);
        if (end == std::string_view::npos) {
            return false;
        }
        lastKey_ = xmlElementText(body_.substr(markup.end, close - markup.end));
        const std::size_t line = lineAt(markup.begin);
        Container& dictionary = open_.back();
        const auto [first, added] = dictionary.keys.try_emplace(lastKey_, Container::Key{line});
        if (!added && !first->second.reported) {
            first->second.reported = true;
            DuplicateKey duplicate{.entry = std::nullopt,
                                   .within = {},
                                   .key = lastKey_,
                                   .firstLine = first->second.firstLine,
                                   .secondLine = line};
            // The root's own step is none: its keys are the top level.
            placeOf(std::span(steps_).subspan(1), duplicate);
            found_.push_back(std::move(duplicate));
        }
        reader_.skipTo(end + 1);
        return true;
    }

    std::string_view body_;
    XmlMarkupReader reader_;
    std::vector<Container> open_;
    std::vector<Step> steps_;  // to each open container, the first for the root
    std::string lastKey_;
    std::vector<DuplicateKey> found_;
    std::size_t line_ = 1;
    std::size_t counted_ = 0;
};

// The binary form's tree keeps every key as the document gave it.
void treeDuplicates(const PlistNode& node, std::vector<Step>& steps,
                    std::vector<DuplicateKey>& found) {
    if (node.type() == PLIST_DICT) {
        // The key a visit sees lives only as long as the visit.
        std::unordered_map<std::string, std::size_t> times;
        node.forEachDictionaryItem([&](std::string_view key, const PlistNode& value) {
            if (++times[std::string(key)] == 2) {
                DuplicateKey duplicate{.entry = std::nullopt,
                                       .within = {},
                                       .key = std::string(key),
                                       .firstLine = std::nullopt,
                                       .secondLine = std::nullopt};
                placeOf(steps, duplicate);
                found.push_back(std::move(duplicate));
            }
            steps.push_back({.key = std::string(key), .item = std::nullopt});
            treeDuplicates(value, steps, found);
            steps.pop_back();
        });
    } else if (node.type() == PLIST_ARRAY) {
        std::size_t item = 0;
        node.forEachArrayItem([&](const PlistNode& value) {
            steps.push_back({.key = {}, .item = ++item});
            treeDuplicates(value, steps, found);
            steps.pop_back();
        });
    }
}

}  // namespace

std::vector<DuplicateKey> findDuplicateKeys(std::span<const char> body, const PlistNode& root) {
    const std::string_view text(body.data(), body.size());
    if (!isBinaryPlist(text)) {
        return XmlDuplicates(text).run();
    }
    std::vector<DuplicateKey> found;
    std::vector<Step> steps;
    treeDuplicates(root, steps, found);
    return found;
}

}  // namespace orvalia
