#pragma once

#include "station/ProfinetStation.hpp"

#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace quillmont {

/// One cell of a station's product identity grid: a titled value with its symbol. Identified by
/// its title.
struct DeviceProductIdentityFact {
    Q_GADGET
    QML_VALUE_TYPE(deviceProductIdentityFact)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString value MEMBER value CONSTANT)
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT)

public:
    QString title;
    QString value;
    /// A system symbol name (Symbols.qml maps it to the icon font).
    QString symbol;

    /// Nothing when `value` is missing or blank; else the fact with the value trimmed of white
    /// space and line breaks at both ends (title and symbol unchanged).
    static std::optional<DeviceProductIdentityFact>
    make(const QString& title, const std::optional<std::string>& value, const QString& symbol);

    bool operator==(const DeviceProductIdentityFact&) const = default;
};

/// The station's order number, serial number, hardware and firmware version, in this order,
/// those without a value left out.
std::vector<DeviceProductIdentityFact> deviceProductIdentityFacts(
    const profinet::ProfinetStation& station);

/// The same as a list QML can iterate (each element a DeviceProductIdentityFact).
QVariantList deviceProductIdentityFactList(const profinet::ProfinetStation& station);

} // namespace quillmont

Q_DECLARE_METATYPE(quillmont::DeviceProductIdentityFact)
