#pragma once

#include "model/ProfinetDCPNetworkInterface.hpp"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillmont {

/// The system symbol of an adapter's transport: "cable.connector", "wifi",
/// "square.stack.3d.up" or "network".
QString interfaceSymbolName(profinet::ProfinetDCPInterfaceTransport transport);

/// One of the computer's adapters as QML reads it. A value copy.
struct NetworkInterfaceRecord {
    Q_GADGET
    QML_VALUE_TYPE(networkInterfaceRecord)
    Q_PROPERTY(bool isValid READ isValid CONSTANT)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString displayTitle READ displayTitle CONSTANT)
    Q_PROPERTY(QString pickerTitle READ pickerTitle CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)
    Q_PROPERTY(QString macAddress READ macAddress CONSTANT)
    Q_PROPERTY(QStringList ipv4Addresses READ ipv4Addresses CONSTANT)
    Q_PROPERTY(bool isConfiguredService READ isConfiguredService CONSTANT)
    Q_PROPERTY(bool isRecommendedForProfinetDCP READ isRecommendedForProfinetDCP CONSTANT)

public:
    NetworkInterfaceRecord() = default;
    explicit NetworkInterfaceRecord(profinet::ProfinetDCPNetworkInterface adapter);

    const std::optional<profinet::ProfinetDCPNetworkInterface>& adapter() const {
        return adapter_;
    }
    bool isValid() const { return adapter_.has_value(); }
    QString id() const;
    QString name() const;
    QString displayTitle() const;
    QString pickerTitle() const;
    /// The system symbol of its transport ("network" for an empty record).
    QString symbol() const;
    QString macAddress() const;
    QStringList ipv4Addresses() const;
    bool isConfiguredService() const;
    bool isRecommendedForProfinetDCP() const;

    bool operator==(const NetworkInterfaceRecord&) const = default;

private:
    std::optional<profinet::ProfinetDCPNetworkInterface> adapter_;
};

} // namespace quillmont

Q_DECLARE_METATYPE(quillmont::NetworkInterfaceRecord)
