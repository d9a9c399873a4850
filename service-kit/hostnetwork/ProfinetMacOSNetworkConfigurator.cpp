/*
 * Changes one adapter's IPv4 settings and answers whether anything had to change. A command is
 * first normalised, then checked against the adapter record; after that the lock file is taken and
 * the backend's present settings are read. These are compared with the desired ones, and only a
 * difference is written. Manual mode writes the main address, aliases and router as one list,
 * while DHCP mode handles the aliases in a separate step after the switch. The reply is assembled
 * from the command and the record handed in, without reading the adapter again.
 */
#include "hostnetwork/ProfinetMacOSNetworkConfigurator.hpp"

#include "hostnetwork/ProfinetNetlinkHostNetworkBackend.hpp"
#include "hostnetwork/ProfinetNetworkManagerHostNetworkBackend.hpp"
#include "model/ProfinetIPv4Address.hpp"
#include "platform/linux/InterfaceName.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_set>

namespace profinet::ProfinetMacOSNetworkConfigurator {

namespace {

using Error = ProfinetMacOSNetworkConfiguratorError;
using Mode = ProfinetNetworkInterfaceIPv4Mode;
using Configuration = ProfinetIPv4ServiceConfiguration;
using AddressList = std::vector<ProfinetIPv4AddressConfiguration>;

// Waiting for another change of the adapters to finish; a change takes a few seconds at most.
constexpr std::chrono::seconds lockTimeout{15};

// Changes of the computer's IPv4 settings, by this process or another one, one at a time.
class ConfigurationLock {
public:
    // The lock is tied to the open descriptor of a file that stays in the directory after release,
    // so every process locks the same file. The caller must keep the returned object for as long
    // as its reading and writing belong together.
    static tl::expected<ConfigurationLock, Error> acquire(const std::filesystem::path& directory) {
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        const auto path = directory / "ipv4-configuration.lock";
        // O_CLOEXEC keeps the descriptor out of programs started meanwhile. An inherited copy
        // would hold the lock even after this process has closed its own.
        const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (error || descriptor < 0) {
            return tl::unexpected(Error::preferencesUnavailable());
        }
        // The object owns the descriptor before the waiting begins, so the failure return inside
        // the loop closes it too.
        ConfigurationLock lock(descriptor);
        const auto deadline = std::chrono::steady_clock::now() + lockTimeout;
        // LOCK_NB makes flock return at once, since a blocking call would know no deadline. With a
        // pause of 20 ms and a limit of 15 s this makes about 750 attempts at most.
        while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            // Kept at once, because later calls may overwrite errno.
            const int reason = errno;
            if (reason == EINTR) {
                continue;
            }
            // EWOULDBLOCK means another holder and is worth waiting for; other reasons end the
            // wait immediately. After the deadline the text reported is the one for EWOULDBLOCK.
            if (reason != EWOULDBLOCK || std::chrono::steady_clock::now() > deadline) {
                return tl::unexpected(Error::preferencesLockFailed(std::strerror(reason)));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lock;
    }

    // The source is left with -1, so exactly one object closes the descriptor. Without this, the
    // moved-from local in acquire would give the lock back on return.
    ConfigurationLock(ConfigurationLock&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, -1)) {}
    ConfigurationLock& operator=(ConfigurationLock&&) = delete;
    ~ConfigurationLock() {
        if (descriptor_ >= 0) {
            ::close(descriptor_); // also gives the lock back
        }
    }

private:
    explicit ConfigurationLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

// The address printed afresh; nothing unless it parses (a mask must also be contiguous).
std::optional<std::string> reprinted(const std::string& text, bool isMask) {
    // Printing the parsed value gives one spelling per address, which matters because later
    // comparisons work on the texts.
    const auto address = ProfinetIPv4Address::fromText(text);
    if (!address || (isMask && !address->prefixLength())) {
        return std::nullopt;
    }
    return address->description();
}

// Joins the parallel lists by index. Absent lists count as empty, and the shorter list sets the
// length: three addresses with two masks give two pairs.
AddressList pairs(const Configuration& configuration) {
    AddressList list;
    const auto& addresses = configuration.addresses.value_or(std::vector<std::string>{});
    const auto& masks = configuration.subnetMasks.value_or(std::vector<std::string>{});
    for (std::size_t index = 0; index < addresses.size() && index < masks.size(); ++index) {
        list.push_back({addresses[index], masks[index]});
    }
    return list;
}

// For comparing aliases without regard to order or repetition: the lists A, B, A and B, A give
// equal sets.
std::unordered_set<ProfinetIPv4AddressConfiguration> asSet(const AddressList& list) {
    return {list.begin(), list.end()};
}

// After a failed write, the settings read before it are written back where the backend can.
void restore(ProfinetHostNetworkBackend& backend, const std::string& adapterName,
             const std::optional<Configuration>& previous) {
    // With no earlier settings known there is nothing to go back to.
    if (!previous) {
        return;
    }
    // Only the two methods a backend can write are restored; for `other` or an unset method
    // nothing is done. The results are dropped on purpose, so that the caller reports the error of
    // the failed write and not one from this attempt.
    if (previous->configMethod == ProfinetIPv4ConfigMethod::dhcp) {
        (void)backend.switchToDHCP(adapterName);
    } else if (previous->configMethod == ProfinetIPv4ConfigMethod::manual) {
        (void)backend.writeStaticIPv4(adapterName, pairs(*previous),
                                      routerAddress(previous->router));
    }
}

// The number carried now is named only when it exceeds the fixed bound, because only then does it
// raise the limit: 300 adds "(300)" to the text, while 256 or fewer gives the short sentence.
std::string tooManyAliasesText(std::size_t carriedNow) {
    static_assert(maximumInterfaceIPv4Aliases == 256, "the text names the bound");
    std::string text = "Höchstens 256 weitere IPv4-Adressen sind möglich";
    if (carriedNow > maximumInterfaceIPv4Aliases) {
        text += ", oder so viele, wie der Adapter schon hat (" + std::to_string(carriedNow) + ")";
    }
    return text + ".";
}

} // namespace

tl::expected<ProfinetNetworkInterfaceIPv4Command, Error>
normalizedCommand(const ProfinetNetworkInterfaceIPv4Command& command) {
    auto normalized = command;
    const bool isStatic = command.effectiveMode() == Mode::staticIPv4;
    // The mode decides the kind of error, also for a bad alias: `configurationFailed` in static
    // mode, `aliasFailed` in DHCP mode.
    const auto invalid = [&](const std::string& text) {
        const auto detail = "ungültige IPv4-Adresse " + text;
        return tl::unexpected(isStatic ? Error::configurationFailed(detail)
                                       : Error::aliasFailed(detail));
    };
    // An absent alias list stays absent and is not turned into an empty one.
    if (normalized.aliases) {
        for (auto& alias : *normalized.aliases) {
            const auto address = reprinted(alias.ipAddress, false);
            const auto mask = reprinted(alias.subnetMask, true);
            if (!address || !mask) {
                return invalid(alias.ipAddress + "/" + alias.subnetMask);
            }
            // Replaced in place, so the order and number of the aliases are kept.
            alias = {*address, *mask};
        }
    }
    if (isStatic) {
        const auto address = reprinted(command.ipAddress, false);
        const auto mask = reprinted(command.subnetMask, true);
        if (!address || !mask) {
            return invalid(command.ipAddress + "/" + command.subnetMask);
        }
        normalized.ipAddress = *address;
        normalized.subnetMask = *mask;
        // An empty gateway means none, as "0.0.0.0" does.
        if (!command.gateway.empty()) {
            const auto gateway = reprinted(command.gateway, false);
            if (!gateway) {
                return tl::unexpected(
                    Error::configurationFailed("ungültige Router-Adresse " + command.gateway));
            }
            normalized.gateway = *gateway;
        }
    }
    return normalized;
}

Configuration desiredIPv4Configuration(const ProfinetNetworkInterfaceIPv4Command& command,
                                       const std::optional<Configuration>& current) {
    // Both branches below set all four fields. A field added to the structure later would carry
    // its current value over unless it is handled there too.
    Configuration desired = current.value_or(Configuration{});
    if (command.effectiveMode() == Mode::staticIPv4) {
        desired.configMethod = ProfinetIPv4ConfigMethod::manual;
        desired.addresses = std::vector<std::string>{command.ipAddress};
        desired.subnetMasks = std::vector<std::string>{command.subnetMask};
        for (const auto& alias : command.effectiveAliases()) {
            desired.addresses->push_back(alias.ipAddress);
            desired.subnetMasks->push_back(alias.subnetMask);
        }
        // An empty gateway text is stored as it is here; routerAddress later reads it as none.
        desired.router =
            command.gateway == "0.0.0.0" ? std::nullopt : std::optional(command.gateway);
    } else {
        // The aliases are not recorded in DHCP mode, so they need their own comparison and their
        // own step in applyInterfaceIPv4.
        desired.configMethod = ProfinetIPv4ConfigMethod::dhcp;
        desired.addresses.reset();
        desired.subnetMasks.reset();
        desired.router.reset();
    }
    return desired;
}

bool isSameIPv4Configuration(const std::optional<Configuration>& current,
                             const Configuration& desired) {
    // Unknown settings never count as equal, so a write follows.
    if (!current) {
        return false;
    }
    // The lease decides address, mask and router, so only the method can be compared.
    if (desired.configMethod == ProfinetIPv4ConfigMethod::dhcp) {
        return current->configMethod == ProfinetIPv4ConfigMethod::dhcp;
    }
    // The lists are compared in order. The caller therefore passes the current settings through
    // inDesiredOrder first; otherwise a mere difference in order would cause a rewrite.
    return current->configMethod == desired.configMethod &&
           current->addresses == desired.addresses && current->subnetMasks == desired.subnetMasks &&
           routerAddress(current->router) == routerAddress(desired.router);
}

std::optional<std::string> routerAddress(const std::optional<std::string>& router) {
    // Comparing and writing both go through this function, so settings that express "no router" in
    // different ways count as equal and cause no change.
    if (!router || router->empty() || *router == "0.0.0.0") {
        return std::nullopt;
    }
    return router;
}

AliasChanges aliasChanges(const AddressList& current, const AddressList& desired) {
    AliasChanges changes;
    const auto contains = [](const AddressList& list, const auto& entry) {
        return std::find(list.begin(), list.end(), entry) != list.end();
    };
    for (const auto& entry : current) {
        if (!contains(desired, entry)) {
            changes.remove.push_back(entry);
        }
    }
    for (const auto& entry : desired) {
        if (!contains(current, entry)) {
            changes.add.push_back(entry);
        }
    }
    return changes;
}

tl::expected<void, Error> applyAliasChanges(ProfinetHostNetworkBackend& backend,
                                            const std::string& adapterName,
                                            const AddressList& current,
                                            const AddressList& desired) {
    const auto changes = aliasChanges(current, desired);
    // Equal lists never reach the backend.
    if (changes.remove.empty() && changes.add.empty()) {
        return {};
    }
    return backend.changeAliases(adapterName, changes.remove, changes.add);
}

std::optional<Configuration> inDesiredOrder(const std::optional<Configuration>& current,
                                            const Configuration& desired) {
    // Lists of unequal length are handed back untouched, because pairs() would cut off the surplus
    // and could make different settings look equal.
    if (!current || !current->addresses || !current->subnetMasks || !desired.addresses ||
        !desired.subnetMasks || current->addresses->size() != current->subnetMasks->size() ||
        desired.addresses->size() != desired.subnetMasks->size()) {
        return current;
    }
    const auto currentPairs = pairs(*current);
    const auto desiredPairs = pairs(desired);
    auto sortedCurrent = currentPairs;
    auto sortedDesired = desiredPairs;
    const auto order = [](const auto& left, const auto& right) {
        return std::tie(left.ipAddress, left.subnetMask) <
               std::tie(right.ipAddress, right.subnetMask);
    };
    std::sort(sortedCurrent.begin(), sortedCurrent.end(), order);
    std::sort(sortedDesired.begin(), sortedDesired.end(), order);
    // The test for empty comes first and protects front(); equal sorted lists then mean the
    // desired list is not empty either. Current .1, .3, .2 and desired .1, .2, .3 count as the
    // same settings, but current .2, .1, .3 does not, since its main address differs.
    if (currentPairs.empty() || sortedCurrent != sortedDesired ||
        currentPairs.front() != desiredPairs.front()) {
        return current;
    }
    // Method and router stay those that were read; only the two lists take the new order.
    auto reordered = *current;
    reordered.addresses = desired.addresses;
    reordered.subnetMasks = desired.subnetMasks;
    return reordered;
}

tl::expected<ProfinetNetworkInterfaceIPv4Reply, Error>
applyInterfaceIPv4(const ProfinetNetworkInterfaceIPv4Command& originalCommand,
                   const ProfinetDCPNetworkInterface& adapter, ProfinetHostNetworkBackend& backend,
                   const ProfinetHostNetworkSettings& settings) {
    const auto& name = originalCommand.interfaceName;
    // Only a name that can never read as an option or a path reaches a tool or the kernel.
    if (adapter.name != name || !isSafeInterfaceName(name)) {
        return tl::unexpected(Error::interfaceUnavailable(name));
    }
    if (!adapter.isConfiguredService) {
        return tl::unexpected(Error::networkServiceUnavailable(name));
    }
    const auto normalized = normalizedCommand(originalCommand);
    if (!normalized) {
        return tl::unexpected(normalized.error());
    }
    // From here on only the normalised command is used, so that its texts can be compared with
    // those of the backend.
    const auto& command = *normalized;
    const bool isStatic = command.effectiveMode() == Mode::staticIPv4;
    const auto desiredAliases = command.effectiveAliases();
    const auto currentAliases = adapter.ipv4Aliases();
    // Against the record read for this change, so only growth beyond what the adapter carries
    // now is refused, before anything is touched.
    if (desiredAliases.size() > allowedInterfaceIPv4Aliases(currentAliases.size())) {
        const auto text = tooManyAliasesText(currentAliases.size());
        return tl::unexpected(isStatic ? Error::configurationFailed(text)
                                       : Error::aliasFailed(text));
    }

    // Held until the function returns, so reading, comparing, writing and any restoring form one
    // unit towards other holders of the lock.
    const auto lock = ConfigurationLock::acquire(settings.stateDirectory);
    if (!lock) {
        return tl::unexpected(lock.error());
    }
    if (!backend.findNetworkService(name)) {
        return tl::unexpected(Error::networkServiceUnavailable(name));
    }
    auto current = backend.readIPv4Configuration(name);
    if (!current) {
        return tl::unexpected(current.error());
    }
    const auto desired = desiredIPv4Configuration(command, *current);
    // Serves twice: for the comparison below and as the state to go back to when the write fails.
    const auto previous = inDesiredOrder(*current, desired);

    if (!isStatic) {
        const auto primary = adapter.primaryIPv4Address();
        // The main address belongs to the lease, so an alias with the same address would claim it
        // a second time. The mask plays no part in this test.
        if (primary &&
            std::any_of(desiredAliases.begin(), desiredAliases.end(),
                        [&](const auto& alias) { return alias.ipAddress == *primary; })) {
            return tl::unexpected(Error::aliasFailed(
                "Die DHCP-Hauptadresse darf nicht zusätzlich als Alias eingetragen werden."));
        }
    }
    const bool same = isSameIPv4Configuration(previous, desired);
    const bool equalAliases = asSet(currentAliases) == asSet(desiredAliases);
    // In static mode the aliases are part of the compared lists, so `same` covers them. In DHCP
    // mode it covers the method alone, and the aliases must match as well.
    if (same && (isStatic || equalAliases)) {
        return ProfinetNetworkInterfaceIPv4Reply{false, adapter};
    }

    AddressList addressList;
    // When only aliases differ in DHCP mode this step is left out, so the running lease is not
    // disturbed.
    if (!same) {
        const auto written =
            isStatic ? backend.writeStaticIPv4(name, pairs(desired), routerAddress(desired.router))
                     : backend.switchToDHCP(name);
        if (!written) {
            // The error returned is that of the write, whatever becomes of the restoring.
            restore(backend, name, previous);
            return tl::unexpected(written.error());
        }
    }
    if (isStatic) {
        addressList.push_back({command.ipAddress, command.subnetMask});
    } else {
        // Comes after the switch to DHCP, so the aliases are changed on an adapter that already
        // has its new method.
        if (auto applied = applyAliasChanges(backend, name, currentAliases, desiredAliases);
            !applied) {
            return tl::unexpected(applied.error());
        }
        const auto resolved = adapter.resolvedIPv4AddressConfigurations();
        // A record without a resolved address contributes nothing, and front() would not be
        // allowed on the empty list.
        if (!resolved.empty()) {
            addressList.push_back(resolved.front());
        }
    }
    addressList.insert(addressList.end(), desiredAliases.begin(), desiredAliases.end());

    // Copied out before addressList is moved into the reply below, index for index with its
    // entries.
    std::vector<std::string> addresses;
    for (const auto& entry : addressList) {
        addresses.push_back(entry.ipAddress);
    }
    std::optional<std::string> subnetMask;
    if (!addressList.empty()) {
        subnetMask = addressList.front().subnetMask;
    }
    std::optional<std::string> gateway = adapter.ipv4Gateway;
    if (isStatic) {
        gateway = command.gateway == "0.0.0.0" ? std::nullopt : std::optional(command.gateway);
    }
    return ProfinetNetworkInterfaceIPv4Reply{
        true, ProfinetDCPNetworkInterface(adapter.name, adapter.localizedName, adapter.serviceName,
                                          adapter.macAddress, adapter.kind, adapter.transport, true,
                                          adapter.isUp, adapter.isRunning, adapter.linkStatus,
                                          std::move(addresses), std::move(subnetMask),
                                          std::move(gateway), !isStatic, std::move(addressList))};
}

std::unique_ptr<ProfinetHostNetworkBackend>
backendFor(const std::string& adapterName, const ProfinetHostNetworkSettings& settings) {
    // Asked for each adapter by name, since one computer can have adapters that NetworkManager
    // manages beside others that it does not.
    if (ProfinetNetworkManagerHostNetworkBackend::managesAdapter(adapterName, settings)) {
        return std::make_unique<ProfinetNetworkManagerHostNetworkBackend>(settings);
    }
    return std::make_unique<ProfinetNetlinkHostNetworkBackend>(settings);
}

// The name check is repeated here because backendFor receives the name before the other overload
// gets to its own check.
tl::expected<ProfinetNetworkInterfaceIPv4Reply, Error>
applyInterfaceIPv4(const ProfinetNetworkInterfaceIPv4Command& command,
                   const ProfinetDCPNetworkInterface& adapter) {
    const auto settings = ProfinetHostNetworkSettings::standard();
    // No tool is asked about a name that could read as one of its options.
    if (adapter.name != command.interfaceName || !isSafeInterfaceName(command.interfaceName)) {
        return tl::unexpected(Error::interfaceUnavailable(command.interfaceName));
    }
    const auto backend = backendFor(command.interfaceName, settings);
    return applyInterfaceIPv4(command, adapter, *backend, settings);
}

} // namespace profinet::ProfinetMacOSNetworkConfigurator
