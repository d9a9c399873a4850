/*
 * Turns severities into their raw text and back; the way back searches the same names, so both
 * directions agree.
 */
#include "state/ProfinetNotification.hpp"

namespace quillmont {

std::string_view toString(ProfinetNotificationSeverity severity) {
    switch (severity) {
    case ProfinetNotificationSeverity::info:
        return "info";
    case ProfinetNotificationSeverity::warning:
        return "warning";
    case ProfinetNotificationSeverity::error:
        return "error";
    }
    // Reached only by a value outside the enum, say a cast 7, which then reads as "info".
    return "info";
}

std::optional<ProfinetNotificationSeverity> notificationSeverityFromString(std::string_view text) {
    for (const auto severity : allNotificationSeverities) {
        if (toString(severity) == text)
            return severity;
    }
    return std::nullopt;
}

QString ProfinetAuditLogEntry::severityText() const {
    // Both calls view the same literal, so pointer and length fit together.
    return QString::fromUtf8(toString(severity).data(),
                             static_cast<qsizetype>(toString(severity).size()));
}

} // namespace quillmont
