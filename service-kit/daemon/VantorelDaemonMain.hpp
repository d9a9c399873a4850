#pragma once

#include "protocol/VantorelReply.hpp"
#include "runtime/VantorelRuntime.hpp"

#include <asio/awaitable.hpp>

#include <string>
#include <vector>

// Everything the service program does after it starts: the backend and the runtime, then
// either a self test that prints one reply and ends with an exit status, or the listener on
// the service's socket until SIGTERM or SIGINT.
//
// Options (whole arguments, exactly as written):
//   --self-test                   list the adapters as the service sees them
//   --self-test-scan ADAPTER      monitor ADAPTER for 3 s and print the events
//   --socket PATH                 listen on PATH instead of the default (when not
//                                 socket-activated)
//   --group NAME                  the group whose members may connect (default "quillmont")
//   --allow-user UID              also serve this user, who gets an ACL entry on the socket
//                                 file (tests and development; repeatable)
// Any other argument is ignored. "--self-test" wins over "--self-test-scan".
namespace profinet::VantorelDaemonMain {

/// The group whose members may use the service unless told otherwise.
inline constexpr std::string_view defaultGroup = "quillmont";

/// Runs the service with the process's arguments (the program path first); the exit status.
int run(const std::vector<std::string>& arguments);

/// The listing self test: 0 when the reply is "ok".
asio::awaitable<int> runSelfTest(std::shared_ptr<VantorelRuntime> runtime);

/// The scan self test: start, 3 s, poll from 0, stop; 1 when the start or the poll is refused
/// or an event is a failure.
asio::awaitable<int> runScanSelfTest(std::shared_ptr<VantorelRuntime> runtime,
                                     std::string adapterName);

/// The reply's JSON and one newline on standard output; nothing when it cannot be encoded.
void printReply(const VantorelReply& reply);

} // namespace profinet::VantorelDaemonMain
