#pragma once

#include "listener/VantorelPeerCheck.hpp"
#include "runtime/VantorelRuntime.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/local/stream_protocol.hpp>
#include <tl/expected.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace profinet {

/// The service's side of its Unix socket: accepts connections, serves only peers the policy
/// allows, and turns each command frame into one runtime command and one reply frame. Every
/// accepted connection is a client of its own (a fresh identity), whose monitoring sessions end
/// with it. A peer that sends something that is not a frame is disconnected; a frame above the
/// size limit is answered "invalidRequest" without being read; nothing a refused peer sends is
/// read at all.
class VantorelListener : public std::enable_shared_from_this<VantorelListener> {
public:
    using Acceptor = asio::local::stream_protocol::acceptor;

    struct Options {
        VantorelPeerPolicy policy;
        /// Commands of one connection handled at once; further frames wait in the socket.
        std::size_t maximumCommandsInFlight = 16;
    };

    static std::shared_ptr<VantorelListener> make(std::shared_ptr<VantorelRuntime> runtime,
                                                  Acceptor acceptor, Options options,
                                                  VantorelRuntime::Log log = {});

    /// Starts accepting.
    void start();

    /// Stops accepting and closes every connection.
    void stop();

    /// A new listening socket at `path`, mode 0660 and owned by `group` when given. A stale
    /// socket file (nobody listening) is replaced; a live one, or a file that is not a socket,
    /// is left alone and fails.
    static tl::expected<Acceptor, std::string> listenOn(asio::any_io_executor executor,
                                                        const std::string& path,
                                                        std::optional<gid_t> group);

    /// The listening socket systemd passed (LISTEN_PID/LISTEN_FDS, descriptor 3); none when the
    /// process was not socket-activated.
    static tl::expected<std::optional<Acceptor>, std::string>
    fromSystemd(asio::any_io_executor executor);

private:
    struct Connection;

    VantorelListener(std::shared_ptr<VantorelRuntime> runtime, Acceptor acceptor, Options options,
                     VantorelRuntime::Log log);

    void accept();
    void admit(asio::local::stream_protocol::socket socket);
    static asio::awaitable<void> serve(std::shared_ptr<VantorelListener> listener,
                                       std::shared_ptr<Connection> connection);
    static asio::awaitable<void> perform(std::shared_ptr<VantorelListener> listener,
                                         std::shared_ptr<Connection> connection,
                                         uint64_t requestID, std::string payload);
    void note(std::string_view line) const;

    std::shared_ptr<VantorelRuntime> runtime;
    Acceptor acceptor;
    Options options;
    VantorelRuntime::Log log;
    std::vector<std::weak_ptr<Connection>> connections;
    bool stopped = false;
};

} // namespace profinet
