// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The system probes' logic on any platform answer: the input is a uname record (zero-filled past
// the input's end) followed by the two processor numbers and whether each could be read.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "device/pufunc.h"
#include "platform/system_info.h"

namespace {

void require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// Whether `text` is well-formed UTF-8.
bool isUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || at + length > text.size()) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
                return false;
            }
        }
        at += length;
    }
    return true;
}

class FuzzedSystem final : public orvalia::SystemInfo {
public:
    FuzzedSystem(const std::uint8_t* data, std::size_t size) {
        const std::size_t recordBytes = std::min(size, record_.bytes.size());
        std::memcpy(record_.bytes.data(), data, recordBytes);
        std::array<std::uint8_t, 9> tail{};
        if (size > recordBytes) {
            std::memcpy(tail.data(), data + recordBytes, std::min(size - recordBytes, tail.size()));
        }
        std::int32_t type = 0;
        std::int32_t subtype = 0;
        std::memcpy(&type, tail.data(), sizeof(type));
        std::memcpy(&subtype, tail.data() + 4, sizeof(subtype));
        if ((tail[8] & 1) != 0) {
            type_ = type;
        }
        if ((tail[8] & 2) != 0) {
            subtype_ = subtype;
        }
    }

    orvalia::UnameRecord uname() const override { return record_; }
    std::optional<std::int32_t> sysctlInt32(const char* name) const override {
        return std::string_view(name) == "hw.cputype" ? type_ : subtype_;
    }
    std::string systemVersion() const override { return "17.0"; }
    double systemUptime() const override { return 1.0; }

    std::optional<std::int32_t> type() const { return type_; }
    std::optional<std::int32_t> subtype() const { return subtype_; }

private:
    orvalia::UnameRecord record_{};
    std::optional<std::int32_t> type_;
    std::optional<std::int32_t> subtype_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvalia;
    const FuzzedSystem system(data, size);

    const std::string identifier = getDeviceIdentifier(system);
    // A byte above 127 stands for the character of that code, two bytes in UTF-8.
    require(identifier.size() <= 2 * UnameRecord::kFieldSize);
    require(identifier.find('\0') == std::string::npos && isUtf8(identifier));

    const std::optional<std::string> release = getDarwinVersion(system);
    require(release.has_value() && isUtf8(*release));

    const std::optional<std::string> arch = getArch(system);
    require(arch.has_value() == (system.type() && system.subtype()));
    if (arch) {
        require(*arch == architectureName(*system.type(), *system.subtype()));
        const std::string_view names[] = {"armv6", "armv7", "armv7s", "arm", "arm64", "Unknown"};
        require(std::find(std::begin(names), std::end(names), *arch) != std::end(names));
    }

    // An ARM machine named in the machine field reads back as an ARM architecture.
    const auto numbers = machProcessorNumbers(identifier);
    if (numbers && (identifier.starts_with("arm") || identifier == "aarch64")) {
        require(architectureName(numbers->type, numbers->subtype).starts_with("arm"));
    }
    return 0;
}
