#pragma once

#include "station/ProfinetStation.hpp"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

namespace quillmont {

/// The text with white space and line breaks removed at both ends; nothing when that leaves
/// nothing (or there was none).
std::optional<QString> trimmedText(const std::optional<std::string>& text);

/// The MAC a station's row shows: its identity's, else its first port's, else its first
/// observation's source; nothing when it has none of these. Shown exactly as stored.
std::optional<QString> stationMACAddress(const profinet::ProfinetStation& station);

/// The confidence label shown to the user ("Ungeklärt" … "Bestätigt").
QString confidenceLabel(profinet::ProfinetIdentityConfidence confidence);

/// One station as QML reads it: the record's values the screens show, as texts ("" for a
/// missing value; the views show "—"). A value copy, taken when the station was handed over.
struct StationRecord {
    Q_GADGET
    QML_VALUE_TYPE(stationRecord)
    Q_PROPERTY(bool isValid READ isValid CONSTANT)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString interfaceName READ interfaceName CONSTANT)
    Q_PROPERTY(QString stationName READ stationName CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QString vendorName READ vendorName CONSTANT)
    Q_PROPERTY(QString deviceType READ deviceType CONSTANT)
    Q_PROPERTY(QString aliasName READ aliasName CONSTANT)
    Q_PROPERTY(QString macAddress READ macAddress CONSTANT)
    Q_PROPERTY(QString configurationMAC READ configurationMAC CONSTANT)
    Q_PROPERTY(QString primaryIPAddress READ primaryIPAddress CONSTANT)
    Q_PROPERTY(QString orderNumber READ orderNumber CONSTANT)
    Q_PROPERTY(QString serialNumber READ serialNumber CONSTANT)
    Q_PROPERTY(QString hardwareVersion READ hardwareVersion CONSTANT)
    Q_PROPERTY(QString firmwareVersion READ firmwareVersion CONSTANT)
    Q_PROPERTY(QString vendorSymbol READ vendorSymbol CONSTANT)
    Q_PROPERTY(bool isConfigurationTargetVerified READ isConfigurationTargetVerified CONSTANT)
    Q_PROPERTY(bool isSiemensOrProfinet READ isSiemensOrProfinet CONSTANT)
    Q_PROPERTY(bool isRoutedOnly READ isRoutedOnly CONSTANT)
    Q_PROPERTY(int confidence READ confidence CONSTANT)
    Q_PROPERTY(QString confidenceLabel READ confidenceText CONSTANT)

public:
    StationRecord() = default;
    explicit StationRecord(profinet::ProfinetStation station);

    /// The wrapped station; nothing for a default-constructed record.
    const std::optional<profinet::ProfinetStation>& station() const { return station_; }

    bool isValid() const { return station_.has_value(); }
    QString id() const;
    QString interfaceName() const;
    QString stationName() const;
    QString displayName() const;
    /// Trimmed; empty when blank.
    QString vendorName() const;
    /// Trimmed; empty when blank.
    QString deviceType() const;
    QString aliasName() const;
    /// The row's MAC (see stationMACAddress).
    QString macAddress() const;
    QString configurationMAC() const;
    QString primaryIPAddress() const;
    QString orderNumber() const;
    QString serialNumber() const;
    QString hardwareVersion() const;
    QString firmwareVersion() const;
    /// The Material Icons ligature of the vendor (by its trimmed name).
    QString vendorSymbol() const;
    bool isConfigurationTargetVerified() const;
    bool isSiemensOrProfinet() const;
    bool isRoutedOnly() const;
    /// 0 unresolved … 3 confirmed.
    int confidence() const;
    QString confidenceText() const;

    bool operator==(const StationRecord&) const = default;

private:
    std::optional<profinet::ProfinetStation> station_;
};

} // namespace quillmont

Q_DECLARE_METATYPE(quillmont::StationRecord)
