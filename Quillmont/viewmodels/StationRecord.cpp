/*
 * Gives QML a read-only view of one station by converting its optional standard strings to
 * QString. The free helpers hold the rules for trimming, the MAC to show and the confidence label,
 * and the list rows use the first two as well, so both places show the same text. Each getter of
 * the record first checks that a station is held, so a default-constructed record answers with
 * empty texts, false or 0.
 */
#include "viewmodels/StationRecord.hpp"

#include "vendor/ProfinetVendorDirectory.hpp"

namespace quillmont {
namespace {

// Unlike trimmedText this keeps surrounding white space, so the value appears as the station holds
// it. A missing value and an empty one both become an empty text.
QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

} // namespace

// " Siemens\n" gives "Siemens", while a text of blanks gives nothing, so callers can treat a blank
// value like a missing one.
std::optional<QString> trimmedText(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    // QString::trimmed removes every Unicode white space, line breaks included.
    QString trimmed = QString::fromStdString(*text).trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// The order of the checks is the precedence. The presence of an identity decides, not its content:
// an identity whose MAC is empty still wins over the ports. For ports and observations the first
// entry counts, so reordering them can change the MAC shown.
std::optional<QString> stationMACAddress(const profinet::ProfinetStation& station) {
    if (station.interfaceIdentity) {
        return QString::fromStdString(station.interfaceIdentity->macAddress);
    }
    if (!station.ports.empty()) {
        return QString::fromStdString(station.ports.front().macAddress);
    }
    if (!station.observations.empty()) {
        return QString::fromStdString(station.observations.front().sourceMAC);
    }
    return std::nullopt;
}

QString confidenceLabel(profinet::ProfinetIdentityConfidence confidence) {
    switch (confidence) {
    case profinet::ProfinetIdentityConfidence::unresolved:
        return QStringLiteral("Ungeklärt");
    case profinet::ProfinetIdentityConfidence::possible:
        return QStringLiteral("Möglich");
    case profinet::ProfinetIdentityConfidence::probable:
        return QStringLiteral("Wahrscheinlich");
    case profinet::ProfinetIdentityConfidence::confirmed:
        return QStringLiteral("Bestätigt");
    }
    // Covers a value outside the enumeration, which is labelled like the lowest level.
    return QStringLiteral("Ungeklärt");
}

StationRecord::StationRecord(profinet::ProfinetStation station) : station_(std::move(station)) {}

QString StationRecord::id() const { return station_ ? QString::fromStdString(station_->id) : QString(); }

QString StationRecord::interfaceName() const {
    return station_ ? QString::fromStdString(station_->interfaceName) : QString();
}

QString StationRecord::stationName() const {
    return station_ ? text(station_->stationName()) : QString();
}

QString StationRecord::displayName() const {
    return station_ ? QString::fromStdString(station_->displayName) : QString();
}

QString StationRecord::vendorName() const {
    // Trimmed with the same helper as StationListRow::make, so the vendor reads the same in the
    // list and in the record.
    return station_ ? trimmedText(station_->vendorName).value_or(QString()) : QString();
}

QString StationRecord::deviceType() const {
    return station_ ? trimmedText(station_->deviceType).value_or(QString()) : QString();
}

QString StationRecord::aliasName() const { return station_ ? text(station_->aliasName) : QString(); }

QString StationRecord::macAddress() const {
    return station_ ? stationMACAddress(*station_).value_or(QString()) : QString();
}

QString StationRecord::configurationMAC() const {
    // Comes from the station's own configurationMAC(), not from the fallback chain behind
    // macAddress(), so the two properties can differ for one station.
    return station_ ? text(station_->configurationMAC()) : QString();
}

QString StationRecord::primaryIPAddress() const {
    return station_ ? text(station_->primaryIPAddress()) : QString();
}

QString StationRecord::orderNumber() const {
    return station_ ? text(station_->orderNumber) : QString();
}

QString StationRecord::serialNumber() const {
    return station_ ? text(station_->serialNumber) : QString();
}

QString StationRecord::hardwareVersion() const {
    return station_ ? text(station_->hardwareVersion) : QString();
}

QString StationRecord::firmwareVersion() const {
    return station_ ? text(station_->firmwareVersion) : QString();
}

QString StationRecord::vendorSymbol() const {
    // Declared outside the branch because the string_view passed to symbolName points into it and
    // must stay valid until that call returns. It stays unset for an empty record and for a blank
    // vendor name, and both then ask for the symbol of no vendor.
    std::optional<std::string> vendor;
    if (station_) {
        if (const auto trimmed = trimmedText(station_->vendorName)) {
            vendor = trimmed->toStdString();
        }
    }
    return QString::fromStdString(profinet::ProfinetVendorDirectory::symbolName(
        vendor ? std::optional<std::string_view>(*vendor) : std::nullopt));
}

bool StationRecord::isConfigurationTargetVerified() const {
    return station_ && station_->isConfigurationTargetVerified();
}

bool StationRecord::isSiemensOrProfinet() const { return station_ && station_->isSiemensOrProfinet(); }

bool StationRecord::isRoutedOnly() const { return station_ && station_->isRoutedOnly(); }

int StationRecord::confidence() const {
    // The 0 of an empty record is the number for unresolved, which agrees with the label
    // confidenceText gives in that case.
    return station_ ? profinet::rawValue(station_->confidence()) : 0;
}

QString StationRecord::confidenceText() const {
    return confidenceLabel(station_ ? station_->confidence()
                                    : profinet::ProfinetIdentityConfidence::unresolved);
}

} // namespace quillmont
