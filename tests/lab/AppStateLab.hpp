#pragma once

// The application state against the real Vantorel in a simulated plant: settings of its own, a
// QCoreApplication, the service in the plant's engineering namespace on a private socket, and
// the calling thread in that namespace while the state lives, so that the state's adapter list
// and rtnetlink monitor see that namespace only.

#include "LabPlant.hpp"

#include "state/ProfinetAppStateRuntime.hpp"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

namespace profinet::lab {

/// Pumps the main thread's events until `done` holds; false after `milliseconds`.
bool waitFor(const std::function<bool()>& done, int milliseconds);

/// The station whose identity, port or observation MACs include `mac` (lower case), or null.
const ProfinetStation* shownStationWithMAC(const quillmont::ProfinetAppState& state,
                                           const std::string& mac);

/// The simulator's state of the device with this interface MAC; empty when there is none.
nlohmann::json simulatedDeviceState(const LabPlant& plant, const std::string& mac);

/// The text at `pointer` (e.g. "/ipv4/address") in the simulator's state of the device, once it
/// reads `awaited` or after two seconds: the simulator writes its state just after it answered,
/// so right after a reply the state may still show the old value.
std::string awaitSimulatedValue(const LabPlant& plant, const std::string& mac,
                                const std::string& pointer, const std::string& awaited);

/// An installer that finds the service enabled and up to date: the lab starts it by hand.
quillmont::NetworkServiceInstaller answeringService();

class AppStateLab {
public:
    AppStateLab(const std::string& plantName, LabPlantOptions options = {});
    /// Releases the state, returns the thread to its namespace, ends the service and the plant.
    ~AppStateLab();
    AppStateLab(const AppStateLab&) = delete;
    AppStateLab& operator=(const AppStateLab&) = delete;

    /// Empty once the plant, the service and the state are up; else what failed.
    const std::string& error() const { return error_; }
    LabPlant& plant() { return plant_; }
    quillmont::ProfinetAppState& state() { return runtime_->state(); }

    /// Selects the plant's adapter once the state lists it; false when it does not show within
    /// 5 s.
    bool selectThePlantAdapter();
    /// Selects the plant's adapter and starts discovery on it.
    bool startDiscoveryOnThePlant();

private:
    LabPlant plant_;
    QTemporaryDir settingsFolder_;
    std::unique_ptr<QCoreApplication> application_;
    std::string socket_;
    pid_t service_ = -1;
    int originalNamespace_ = -1;
    std::unique_ptr<quillmont::ProfinetAppStateRuntime> runtime_;
    std::string error_;
};

} // namespace profinet::lab
