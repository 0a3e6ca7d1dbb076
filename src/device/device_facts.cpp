/*
 * Reads the device screen's four values once, in the constructor, from the probes on a given
 * SystemInfo. It pairs them by index with four fixed, untranslated labels. When the architecture
 * or kernel probe gives nothing, "arm" or "0.0.0" takes its place, so values always holds four
 * entries.
 */
#include "device/device_facts.h"

#include "device/pufunc.h"
#include "platform/qt_text.h"

namespace orvalia {

DeviceFacts::DeviceFacts(const SystemInfo& system, QObject* parent) : QObject(parent) {
    const std::string identifier = getDeviceIdentifier(system);
    const std::string iosVersion = getiOSVersion(system);
    const std::optional<std::string> arch = getArch(system);
    const std::optional<std::string> kernel = getDarwinVersion(system);
    values_ = {
        toQString(identifier),
        toQString(iosVersion),
        arch ? toQString(*arch) : archFallback(),
        kernel ? toQString(*kernel) : kernelFallback(),
    };
}

QStringList DeviceFacts::labels() const {
    return {QStringLiteral("Device"), QStringLiteral("iOS"), QStringLiteral("Arch"),
            QStringLiteral("Kernel")};
}

}  // namespace orvalia
