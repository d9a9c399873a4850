#pragma once

// Fills what the diagnostics section, the scan settings window and the host IPv4 sheet read of
// the view tests' application state: the QML singleton DiagnosticsFixture (module
// Quillmont.ViewTests).

#include "Quillmont/views/StationFixture.hpp"

#include "configuration/ProfinetConfigurationResult.hpp"
#include "session/ProfinetDiscoveryEvent.hpp"

#include <QObject>
#include <QStringList>

namespace quillmont::testing {

class DiagnosticsFixture : public QObject {
    Q_OBJECT
public:
    DiagnosticsFixture(ViewTestAppState& state, QObject* parent) : QObject(parent), state_(state) {}

    /// Reports a message as the state does ("info", "warning" or "error").
    Q_INVOKABLE void report(const QString& message, const QString& severity) {
        state_.reportStatus(message, notificationSeverityFromString(severity.toStdString())
                                         .value_or(ProfinetNotificationSeverity::info));
    }
    Q_INVOKABLE void clearLog() { state_.clearAuditLog(); }
    /// A log longer than its list shows at once, of information, warnings and errors whose
    /// messages run from one word to several lines.
    Q_INVOKABLE void fillLogPastItsHeight() {
        static const QStringList messages{
            "Erkennung gestartet.",
            "Gerät 00:1b:1b:00:00:0e antwortet verspätet auf DCP Identify; die Antwort kam nach "
            "dem Ende des Antwortfensters und wurde verworfen.",
            "Schreiben fehlgeschlagen: Das Gerät plc-line1 hat die Namensänderung abgelehnt "
            "(Block error 0x8102), vermutlich wegen einer laufenden Applikationsbeziehung.",
            "Zeitüberschreitung.",
        };
        static const ProfinetNotificationSeverity severities[]{
            ProfinetNotificationSeverity::info, ProfinetNotificationSeverity::warning,
            ProfinetNotificationSeverity::error};
        for (int index = 0; index < 24; ++index) {
            state_.reportStatus(messages[index % messages.size()], severities[index % 3]);
        }
    }
    /// A raw phase value ("listening", ...).
    Q_INVOKABLE void setPhase(const QString& phase) {
        if (const auto parsed = profinet::discoveryPhaseFromString(phase.toStdString())) {
            state_.setDiscoveryPhase(*parsed);
        }
    }
    Q_INVOKABLE void setDiagnosticLines(const QStringList& lines) { state_.setDiagnostics(lines); }
    /// Appends `count` captured 60-byte frames.
    Q_INVOKABLE void addFrames(int count) {
        profinet::ProfinetDiscoveryEvent::FramesCaptured captured;
        for (int index = 0; index < count; ++index) {
            captured.frames.push_back(
                {profinet::now(), std::vector<uint8_t>(60, static_cast<uint8_t>(index))});
        }
        state_.handleDiscoveryEvent(profinet::ProfinetDiscoveryEvent(std::move(captured)));
    }
    Q_INVOKABLE void clearFrames() { state_.setCapturedFrames({}); }
    /// A finished job with a raw status ("verified", ...); `xid` below 0 for none.
    Q_INVOKABLE void setConfigurationResult(const QString& status, qint64 xid, double seconds,
                                            const QString& message) {
        profinet::ProfinetConfigurationResult result;
        result.request.targetMAC = "02:00:00:aa:bb:cc";
        result.status = profinet::configurationStatusFromString(status.toStdString())
                            .value_or(profinet::ProfinetConfigurationStatus::rejected);
        if (xid >= 0) {
            result.xid = static_cast<uint32_t>(xid);
        }
        result.message = message.toStdString();
        result.startedAt = profinet::dateFromSecondsSince1970(1'700'000'000.0);
        result.finishedAt = profinet::dateFromSecondsSince1970(1'700'000'000.0 + seconds);
        state_.setConfigurationResult(result);
    }
    Q_INVOKABLE void clearConfigurationResult() { state_.setConfigurationResult(std::nullopt); }
    Q_INVOKABLE void setNetworkService(const QString& statusText, bool canActivate) {
        state_.setNetworkServiceStatusText(statusText);
        state_.setCanActivateNetworkService(canActivate);
    }
    /// The adapter enp3s0: static 192.168.0.10/24 via 192.168.0.1 with the alias 10.0.0.5/8,
    /// or on DHCP.
    Q_INVOKABLE void addHostAdapter(bool dhcp) {
        using namespace profinet;
        ProfinetDCPNetworkInterface adapter(
            "enp3s0", std::nullopt, "Kabelgebunden", "02:00:00:00:00:03",
            ProfinetDCPInterfaceKind::physical, ProfinetDCPInterfaceTransport::ethernet, true, true,
            true, ProfinetDCPInterfaceLinkStatus::active, {"192.168.0.10", "10.0.0.5"},
            "255.255.255.0", "192.168.0.1", dhcp,
            std::vector<ProfinetIPv4AddressConfiguration>{{"192.168.0.10", "255.255.255.0"},
                                                          {"10.0.0.5", "255.0.0.0"}});
        auto interfaces = state_.interfaces();
        std::erase_if(interfaces, [](const auto& entry) { return entry.name == "enp3s0"; });
        interfaces.push_back(adapter);
        state_.setInterfaces(std::move(interfaces));
    }

private:
    ViewTestAppState& state_;
};

} // namespace quillmont::testing
