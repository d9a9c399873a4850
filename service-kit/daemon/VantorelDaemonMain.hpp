#pragma once

#include "protocol/VantorelReply.hpp"
#include "runtime/VantorelRuntime.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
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

/// How long the scan self test monitors its adapter.
inline constexpr std::chrono::seconds scanSelfTestDuration{3};

/// The self test the arguments ask for, if any.
struct SelfTestChoice {
    enum class Kind {
        /// No self test: the service starts its listener.
        none,
        /// "--self-test" anywhere among the arguments, whatever else is given.
        listing,
        /// The first "--self-test-scan" with an argument after it, which names the adapter;
        /// as the last argument it counts as not given.
        scan,
    };
    Kind kind = Kind::none;
    std::string scanAdapter;

    bool operator==(const SelfTestChoice&) const = default;
};

/// Looks at every argument after the program path, whatever other options surround them.
SelfTestChoice selfTestChoice(const std::vector<std::string>& arguments);

/// Runs the service with the process's arguments (the program path first); the exit status.
int run(const std::vector<std::string>& arguments);

/// The listing self test: 0 when the reply is "ok".
asio::awaitable<int> runSelfTest(std::shared_ptr<VantorelRuntime> runtime,
                                 std::FILE* output = stdout);

/// The scan self test: start, wait `duration`, poll from 0, stop; 1 when the start or the poll
/// is refused or an event is a failure. A refused start answers at once, without the wait.
asio::awaitable<int>
runScanSelfTest(std::shared_ptr<VantorelRuntime> runtime, std::string adapterName,
                std::chrono::steady_clock::duration duration = scanSelfTestDuration,
                std::FILE* output = stdout);

/// The reply's JSON and one newline on `output`; nothing when it cannot be encoded.
void printReply(const VantorelReply& reply, std::FILE* output = stdout);

} // namespace profinet::VantorelDaemonMain
