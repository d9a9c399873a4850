#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <string_view>

namespace quillmont {

/// How serious a status message of the application state is; raw values "info", "warning",
/// "error" in this order.
enum class ProfinetNotificationSeverity { info, warning, error };

inline constexpr std::array allNotificationSeverities{ProfinetNotificationSeverity::info,
                                                      ProfinetNotificationSeverity::warning,
                                                      ProfinetNotificationSeverity::error};

std::string_view toString(ProfinetNotificationSeverity severity);
/// The severity of an exact raw value; nothing for any other text.
std::optional<ProfinetNotificationSeverity> notificationSeverityFromString(std::string_view text);

/// The one message the views show as current.
struct ProfinetNotificationMessage {
    ProfinetNotificationSeverity severity = ProfinetNotificationSeverity::info;
    QString message;
    bool operator==(const ProfinetNotificationMessage&) const = default;
};

/// One line of the message history; `message` is already trimmed.
struct ProfinetAuditLogEntry {
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(QDateTime timestamp MEMBER timestamp CONSTANT)
    Q_PROPERTY(QString severity READ severityText CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)

public:
    QUuid id;
    QDateTime timestamp;
    ProfinetNotificationSeverity severity = ProfinetNotificationSeverity::info;
    QString message;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    QString severityText() const;
    bool operator==(const ProfinetAuditLogEntry&) const = default;
};

} // namespace quillmont

Q_DECLARE_METATYPE(quillmont::ProfinetAuditLogEntry)
