#include "device/device_facts.h"

#include "device/pufunc.h"

namespace orvalia {

namespace {

QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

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
