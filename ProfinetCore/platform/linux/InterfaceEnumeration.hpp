#pragma once

#include "model/ProfinetDCPNetworkInterface.hpp"
#include "platform/linux/InterfaceSources.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace profinet::ProfinetDCPBPFScanner {

/// The adapters of the calling thread's network namespace, best candidates for PROFINET DCP
/// first. Never fails: a source that cannot be read only leaves its fields empty. Enumerates
/// afresh on every call.
std::vector<ProfinetDCPNetworkInterface> availableInterfaces();

/// The record `availableInterfaces` lists under `adapterName`, read afresh but asking the
/// kernel about that adapter alone; none when there is no such adapter. With the IPv4 method
/// skipped, its DHCP mode is told by the addresses' lifetimes alone: enough for DCP, whose
/// frames need the adapter's MAC address, addresses and link. Ends within the look-up's window
/// (`netlink::Connection::lookUpRetryTime`) and the making of the record, or by nmcli's limit
/// where NetworkManager manages the adapter; while addresses change without end, the record
/// may lack addresses that stayed, where the window left room for one reading only.
std::optional<ProfinetDCPNetworkInterface>
availableInterface(std::string_view adapterName,
                   IPv4MethodReading method = IPv4MethodReading::read);

/// The adapter records the sources describe, in `interfaceSortsBefore` order: every adapter
/// with a 6-byte MAC address that is not a loopback.
std::vector<ProfinetDCPNetworkInterface> interfacesFromSources(const InterfaceSources& sources);

/// The record `interfacesFromSources` gives for `adapterName`, looking only at that adapter's
/// entries: the same whether or not the sources hold the other adapters too.
std::optional<ProfinetDCPNetworkInterface> interfaceFromSources(const InterfaceSources& sources,
                                                                std::string_view adapterName);

/// Lowercase hexadecimal pairs joined by ":"; nothing unless the address has 6 bytes.
std::optional<std::string> macAddressText(std::span<const uint8_t> hardwareAddress);

/// Dotted quad; nothing for 0.0.0.0 and 127.0.0.0/8, which are never an adapter's address.
std::optional<std::string> ipv4AddressText(uint32_t address);

/// Virtual adapters are `virtual`; Ethernet links are `wifi` when wireless, else `ethernet`;
/// anything else is guessed from its names.
ProfinetDCPInterfaceTransport interfaceTransport(std::string_view adapterName, bool isVirtual,
                                                 const SysfsAdapterState* sysfs);

/// `active` for "up", `inactive` for the states without a usable link, `unknown` otherwise.
ProfinetDCPInterfaceLinkStatus linkStatus(const std::optional<std::string>& operationalState);

/// Physical first, then recommended for DCP, link, transport, with IPv4, configured service,
/// and finally the names in natural order (eth2 before eth10).
bool interfaceSortsBefore(const ProfinetDCPNetworkInterface& left,
                          const ProfinetDCPNetworkInterface& right);

} // namespace profinet::ProfinetDCPBPFScanner
