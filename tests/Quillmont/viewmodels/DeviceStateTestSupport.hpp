#pragma once

// An application state over the scripted gateway for the device screens' view models: adapter
// "eth1" selected, the observed setters open, so a test lays out devices, stations, searches
// and results directly and sees which requests the screens' actions send.

#include "Quillmont/state/StateTestSupport.hpp"

#include <QtTest/QtTest>

namespace quillmont::testing {

class DeviceScreenState : public ProfinetAppState {
public:
    using ProfinetAppState::ProfinetAppState;
    using ProfinetAppState::setConfigurationResult;
    using ProfinetAppState::setConfirmedTargetByStationID;
    using ProfinetAppState::setDevices;
    using ProfinetAppState::setDirectConfigurationDevice;
    using ProfinetAppState::setIsPerformingAction;
    using ProfinetAppState::setRPCInventoryByDeviceID;
    using ProfinetAppState::setResolutionByStationID;
    using ProfinetAppState::setResolvingStationIDs;
    using ProfinetAppState::setStations;
    using ProfinetAppState::setWarningText;
};

struct DeviceScreenFixture {
    GatewayThread thread;
    std::shared_ptr<ScriptedDiscoveryGateway> gateway =
        std::make_shared<ScriptedDiscoveryGateway>();
    std::unique_ptr<DeviceScreenState> state;

    /// What the scripted RPC reads answer; read on the gateway's thread under the mutex.
    std::mutex rpcMutex;
    tl::expected<profinet::ProfinetRPCInventorySnapshot, profinet::ProfinetRPCServiceError>
        rpcAnswer = tl::unexpected(profinet::ProfinetRPCServiceError::receiveTimedOut("not scripted"));

    DeviceScreenFixture() {
        clearSavedSelection();
        gateway->setAdapters({adapter("eth1", "02:00:00:00:00:01")});
        ProfinetAppStateServices services{gateway, thread.executor(), scriptedInstaller(), false};
        services.readRPCInventory = [this](std::string, uint16_t, uint16_t, std::string)
            -> asio::awaitable<tl::expected<profinet::ProfinetRPCInventorySnapshot,
                                            profinet::ProfinetRPCServiceError>> {
            std::lock_guard lock(rpcMutex);
            co_return rpcAnswer;
        };
        state = std::make_unique<DeviceScreenState>(std::move(services));
        QVERIFY(waitUntil([&] { return state->selectedInterfaceName() == "eth1"; }));
        settle(20);
    }
    ~DeviceScreenFixture() {
        gateway->held = false;
        state.reset();
        gateway->finishAllStreams();
        clearSavedSelection();
    }
    bool waitForIdle() {
        return waitUntil([&] { return !state->isPerformingAction(); });
    }
    std::vector<profinet::ProfinetConfigurationRequest> configureRequests() const {
        std::lock_guard lock(gateway->mutex);
        return gateway->configureRequests;
    }
};

} // namespace quillmont::testing
