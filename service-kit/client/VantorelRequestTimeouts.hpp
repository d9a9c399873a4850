#pragma once

#include "protocol/VantorelCommand.hpp"

#include <chrono>

// How long the client waits for each kind of command: the longest the service may take for it,
// plus a margin for scheduling and the socket. One limit for every command would cut off a
// verified configuration or a wide target resolution while the service is still working, and
// with it the connection.
namespace profinet::VantorelRequestTimeouts {

using Duration = std::chrono::steady_clock::duration;

/// Added to each worst case.
inline constexpr std::chrono::seconds margin{2};

/// Health, the adapter list, start, stop, refresh and polling answer at once.
inline constexpr std::chrono::seconds immediate{5};

/// The service's limit for one DCP request: a Get, a Signal, each step of a configuration job.
inline constexpr std::chrono::milliseconds dcpRequest{5000};

/// A read-back Get of a verified configuration waits at most this long.
inline constexpr std::chrono::milliseconds readBack{2000};

/// The pause before each read-back after the first.
inline constexpr std::chrono::milliseconds readBackDelay{300};

/// Each candidate MAC of a target resolution: the service's 0.35 s Get (it waits at least
/// 0.1 s) and 50 ms of sending and bookkeeping.
inline constexpr std::chrono::milliseconds perResolutionCandidate{350 + 50};

/// The wait for `command`.
Duration forCommand(const VantorelCommand& command);

} // namespace profinet::VantorelRequestTimeouts
