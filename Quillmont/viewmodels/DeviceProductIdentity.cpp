/*
 * Turns a station's optional identity texts into titled cells for display. Each text goes through
 * make, which rejects blank ones, and the remaining facts are returned as a vector for C++ or
 * wrapped in a variant list for QML.
 */
#include "viewmodels/DeviceProductIdentity.hpp"

#include "viewmodels/StationRecord.hpp"

namespace quillmont {

std::optional<DeviceProductIdentityFact>
DeviceProductIdentityFact::make(const QString& title, const std::optional<std::string>& value,
                                const QString& symbol) {
    const auto trimmed = trimmedText(value);
    if (!trimmed) {
        return std::nullopt;
    }
    return DeviceProductIdentityFact{title, *trimmed, symbol};
}

std::vector<DeviceProductIdentityFact>
deviceProductIdentityFacts(const profinet::ProfinetStation& station) {
    // The order of this array is the order of the cells. A station with only a serial number and a
    // firmware version gives two facts, in that sequence, with no gap for the others.
    const std::optional<DeviceProductIdentityFact> candidates[] = {
        DeviceProductIdentityFact::make(QStringLiteral("Bestellnummer"), station.orderNumber,
                                        QStringLiteral("number")),
        DeviceProductIdentityFact::make(QStringLiteral("Seriennummer"), station.serialNumber,
                                        QStringLiteral("barcode")),
        DeviceProductIdentityFact::make(QStringLiteral("Hardware-Version"),
                                        station.hardwareVersion, QStringLiteral("memorychip")),
        DeviceProductIdentityFact::make(QStringLiteral("Firmware-Version"),
                                        station.firmwareVersion,
                                        QStringLiteral("arrow.triangle.2.circlepath")),
    };
    std::vector<DeviceProductIdentityFact> facts;
    for (const auto& candidate : candidates) {
        if (candidate) {
            facts.push_back(*candidate);
        }
    }
    return facts;
}

// Wraps each fact in a QVariant, which relies on the metatype declared in the header; a station
// without facts gives an empty list.
QVariantList deviceProductIdentityFactList(const profinet::ProfinetStation& station) {
    QVariantList list;
    for (const auto& fact : deviceProductIdentityFacts(station)) {
        list.append(QVariant::fromValue(fact));
    }
    return list;
}

} // namespace quillmont
