#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The fixed points both programs must agree on. They are compiled in, never derived from the
// running program: the service is a separate executable and must still find the application's
// names.
namespace profinet::VantorelConstants {

/// The application's reverse-DNS identifier, from which the service's names are formed.
inline constexpr std::string_view bundleIdentifier = "org.quillmont.Quillmont";

/// The name of the service endpoint: the bundle identifier followed by ".network-service".
inline constexpr std::string_view machServiceName = "org.quillmont.Quillmont.network-service";

/// The name of the systemd unit pair the service installs: "<name>.socket" listens on the
/// service's socket and starts "<name>.service" on the first connection. It is the endpoint's
/// own name, so a unit is found from the socket and the other way round.
inline constexpr std::string_view daemonPlistName = machServiceName;

/// "<daemonPlistName>.service" and "<daemonPlistName>.socket".
std::string serviceUnitName();
std::string socketUnitName();

/// Set in every reply; a client refuses a reply of any other version.
inline constexpr std::int64_t protocolVersion = 1;

/// The number of events the service keeps per adapter.
inline constexpr std::int64_t maximumEventBacklog = 2048;

/// The longest the service takes to change the IPv4 settings of a host adapter, child processes
/// included; the client waits this long plus a margin for the answer. The configurator's steps
/// are each bounded: up to 15 s for the adapters' change lock, 6 s per nmcli run (about four
/// per change, one more per alias added or removed), 10 s to start and 3 s to stop a DHCP
/// client.
inline constexpr std::chrono::seconds hostIPv4ConfigurationTimeLimit{60};

/// The Unix socket the service listens on unless told otherwise: "/run/<machServiceName>.sock".
std::string defaultSocketPath();

/// The environment variable that names another socket path (tests, demonstrations).
inline constexpr std::string_view socketPathEnvironmentVariable = "VANTOREL_SOCKET";

/// The socket path from the environment variable when it is set and not empty, else the
/// default.
std::string socketPath();

} // namespace profinet::VantorelConstants
