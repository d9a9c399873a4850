/*
 * Turns one optional network adapter into strings, lists and flags that QML can read. A
 * default-constructed record holds no adapter, and the getters then answer with an empty string,
 * an empty list, false or the generic symbol instead of dereferencing it. Values are converted
 * from the adapter on each call, with nothing cached.
 */
#include "viewmodels/NetworkInterfaceRecord.hpp"

namespace quillmont {

QString interfaceSymbolName(profinet::ProfinetDCPInterfaceTransport transport) {
    switch (transport) {
    case profinet::ProfinetDCPInterfaceTransport::ethernet:
        return QStringLiteral("cable.connector");
    case profinet::ProfinetDCPInterfaceTransport::wifi:
        return QStringLiteral("wifi");
    case profinet::ProfinetDCPInterfaceTransport::virtual_:
        return QStringLiteral("square.stack.3d.up");
    case profinet::ProfinetDCPInterfaceTransport::unknown:
        return QStringLiteral("network");
    }
    // Reached only by a value outside the listed enumerators. The switch has no default, so a
    // compiler can warn when a new transport lacks a case.
    return QStringLiteral("network");
}

NetworkInterfaceRecord::NetworkInterfaceRecord(profinet::ProfinetDCPNetworkInterface adapter)
    : adapter_(std::move(adapter)) {}

QString NetworkInterfaceRecord::id() const {
    return adapter_ ? QString::fromStdString(adapter_->id) : QString();
}

QString NetworkInterfaceRecord::name() const {
    return adapter_ ? QString::fromStdString(adapter_->name) : QString();
}

QString NetworkInterfaceRecord::displayTitle() const {
    return adapter_ ? QString::fromStdString(adapter_->displayTitle()) : QString();
}

QString NetworkInterfaceRecord::pickerTitle() const {
    return adapter_ ? QString::fromStdString(adapter_->pickerTitle()) : QString();
}

QString NetworkInterfaceRecord::symbol() const {
    return adapter_ ? interfaceSymbolName(adapter_->transport) : QStringLiteral("network");
}

QString NetworkInterfaceRecord::macAddress() const {
    // Two optionals are tested in order: the record may be empty, and a present adapter may still
    // have no MAC address. Both cases give an empty string.
    return adapter_ && adapter_->macAddress ? QString::fromStdString(*adapter_->macAddress)
                                            : QString();
}

QStringList NetworkInterfaceRecord::ipv4Addresses() const {
    QStringList addresses;
    if (adapter_) {
        for (const auto& address : adapter_->ipv4Addresses) {
            addresses.append(QString::fromStdString(address));
        }
    }
    return addresses;
}

bool NetworkInterfaceRecord::isConfiguredService() const {
    return adapter_ && adapter_->isConfiguredService;
}

bool NetworkInterfaceRecord::isRecommendedForProfinetDCP() const {
    return adapter_ && adapter_->isRecommendedForProfinetDCP();
}

} // namespace quillmont
