#pragma once

#include "Quillmont/state/ScriptedDiscoveryGateway.hpp"

#include <QSettings>

#include <memory>

namespace quillmont::testing {

using Interface = profinet::ProfinetDCPNetworkInterface;
using Kind = profinet::ProfinetDCPInterfaceKind;
using Transport = profinet::ProfinetDCPInterfaceTransport;
using Link = profinet::ProfinetDCPInterfaceLinkStatus;

/// A physical Ethernet adapter with an active link is recommended; `recommended` false gives a
/// virtual one.
inline Interface adapter(const std::string& name, std::optional<std::string> mac,
                         bool recommended = true) {
    return Interface(name, std::nullopt, "Service " + name, std::move(mac),
                     recommended ? Kind::physical : Kind::virtual_,
                     recommended ? Transport::ethernet : Transport::virtual_, true, true, true,
                     recommended ? Link::active : Link::unknown, {"192.168.0.2"});
}

/// A scripted installer: enabled, nothing to update.
inline NetworkServiceInstaller scriptedInstaller() {
    NetworkServiceInstaller installer;
    installer.ensureEnabled = [] { return tl::expected<void, VantorelInstaller::Error>(); };
    installer.registerService = [] { return tl::expected<void, VantorelInstaller::Error>(); };
    installer.refreshRegistrationIfNeeded = [] {
        return tl::expected<bool, VantorelInstaller::Error>(false);
    };
    installer.statusText = [] {
        return QStringLiteral("Aktiviert – Verbindung wird beim Scan geprüft");
    };
    installer.canActivate = [] { return false; };
    return installer;
}

inline void clearSavedSelection() {
    QSettings settings;
    settings.remove(ProfinetAppState::selectedInterfaceKey);
    settings.remove(ProfinetAppState::selectedInterfaceMACKey);
    settings.remove(ProfinetAppState::scanSettingsKey);
}

/// A state over a scripted gateway on its own thread, started as the application starts it.
struct StateFixture {
    GatewayThread thread;
    std::shared_ptr<ScriptedDiscoveryGateway> gateway =
        std::make_shared<ScriptedDiscoveryGateway>();
    std::unique_ptr<ProfinetAppState> state;
    /// Changes the services before the state is made (scripted probes or readers).
    std::function<void(ProfinetAppStateServices&)> customize;

    void start(NetworkServiceInstaller installer = scriptedInstaller()) {
        ProfinetAppStateServices services{gateway, thread.executor(), std::move(installer), false};
        if (customize)
            customize(services);
        state = std::make_unique<ProfinetAppState>(std::move(services));
        waitUntil([&] { return gateway->count("list") == 1; });
        settle(20);
    }
    ~StateFixture() {
        state.reset();
        gateway->finishAllStreams();
        clearSavedSelection();
    }
};

} // namespace quillmont::testing
