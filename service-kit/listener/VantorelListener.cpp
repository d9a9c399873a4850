#include "listener/VantorelListener.hpp"

#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelFrame.hpp"
#include "support/UUID.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace profinet {

using Socket = asio::local::stream_protocol::socket;
using asio::experimental::as_tuple;

// One accepted client; touched only on its socket's strand.
struct VantorelListener::Connection {
    Connection(Socket socket, std::string clientID)
        : socket(std::move(socket)), clientID(std::move(clientID)),
          wake(this->socket.get_executor()) {}

    Socket socket;
    std::string clientID;
    std::deque<std::vector<uint8_t>> outgoing;
    bool writing = false;
    bool closed = false;
    std::size_t inFlight = 0;
    /// Cancelled whenever a command ends, to wake a reader that waits for room.
    asio::steady_timer wake;

    void send(std::shared_ptr<Connection> self, std::vector<uint8_t> bytes) {
        if (closed) {
            return;
        }
        outgoing.push_back(std::move(bytes));
        pump(std::move(self));
    }

    void pump(std::shared_ptr<Connection> self) {
        if (writing || outgoing.empty() || closed) {
            return;
        }
        writing = true;
        asio::async_write(socket, asio::buffer(outgoing.front()),
                          [self](std::error_code error, std::size_t) {
                              self->writing = false;
                              self->outgoing.pop_front();
                              if (error) {
                                  // The peer went away mid-reply: drop what is left.
                                  self->close();
                                  return;
                              }
                              self->pump(self);
                          });
    }

    void close() {
        closed = true;
        outgoing.clear();
        std::error_code ignored;
        socket.shutdown(Socket::shutdown_both, ignored);
        socket.close(ignored);
        wake.cancel();
    }
};

namespace {

// A reply that could not be encoded is empty, which the client refuses as invalid data.
std::vector<uint8_t> replyFrame(uint64_t requestID, const std::string& encoded) {
    if (auto frame = encodeVantorelFrame(requestID, encoded)) {
        return std::move(*frame);
    }
    const auto tooLarge = VantorelReply::withStatus(
        VantorelReplyStatus::failed,
        "The reply of " + std::to_string(encoded.size()) + " bytes exceeds the frame limit of " +
            std::to_string(VantorelFrame::maximumPayloadSize) + " bytes.");
    return encodeVantorelFrame(requestID, VantorelCodec::encode(tooLarge).value_or("")).value();
}

std::vector<uint8_t> replyFrame(uint64_t requestID, const VantorelReply& reply) {
    return replyFrame(requestID, VantorelCodec::encode(reply).value_or(std::string()));
}

std::string describe(const VantorelPeerCredentials& peer) {
    return "pid " + std::to_string(peer.pid) + ", uid " + std::to_string(peer.uid) + ", gid " +
           std::to_string(peer.gid);
}

} // namespace

VantorelListener::VantorelListener(std::shared_ptr<VantorelRuntime> runtime, Acceptor acceptor,
                                   Options options, VantorelRuntime::Log log)
    : runtime(std::move(runtime)), acceptor(std::move(acceptor)), options(std::move(options)),
      log(std::move(log)) {}

std::shared_ptr<VantorelListener> VantorelListener::make(std::shared_ptr<VantorelRuntime> runtime,
                                                         Acceptor acceptor, Options options,
                                                         VantorelRuntime::Log log) {
    return std::shared_ptr<VantorelListener>(new VantorelListener(
        std::move(runtime), std::move(acceptor), std::move(options), std::move(log)));
}

void VantorelListener::note(std::string_view line) const {
    if (log) {
        log(line);
    }
}

void VantorelListener::start() {
    asio::dispatch(acceptor.get_executor(), [self = shared_from_this()] { self->accept(); });
}

void VantorelListener::stop() {
    asio::dispatch(acceptor.get_executor(), [self = shared_from_this()] {
        self->stopped = true;
        std::error_code ignored;
        self->acceptor.close(ignored);
        for (auto& weak : self->connections) {
            if (auto connection = weak.lock()) {
                asio::dispatch(connection->socket.get_executor(),
                               [connection] { connection->close(); });
            }
        }
        self->connections.clear();
    });
}

void VantorelListener::accept() {
    if (stopped) {
        return;
    }
    // Each connection gets a strand of its own; the acceptor's executor stays serial.
    acceptor.async_accept(asio::make_strand(acceptor.get_executor()),
                          [self = shared_from_this()](std::error_code error, Socket socket) {
                              if (error == asio::error::operation_aborted || self->stopped) {
                                  return;
                              }
                              if (!error) {
                                  self->admit(std::move(socket));
                              } else {
                                  self->note(std::string("Accepting a connection failed: ") +
                                             error.message());
                              }
                              self->accept();
                          });
}

void VantorelListener::admit(Socket socket) {
    const auto peer = peerCredentials(socket.native_handle());
    if (!peer) {
        note("Refused a connection whose peer cannot be identified: " + peer.error());
        return;
    }
    if (!options.policy.allows(*peer)) {
        // Nothing of what it sent is read; closing the socket is all it gets.
        note("Refused a connection of " + describe(*peer) +
             ": not root and not a member of the service's group.");
        return;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), UUID::random().uuidString());
    std::erase_if(connections, [](const auto& weak) { return weak.expired(); });
    connections.push_back(connection);
    auto executor = connection->socket.get_executor();
    asio::co_spawn(executor, serve(shared_from_this(), std::move(connection)), asio::detached);
}

asio::awaitable<void> VantorelListener::serve(std::shared_ptr<VantorelListener> listener,
                                              std::shared_ptr<Connection> connection) {
    VantorelFrameReader reader;
    std::array<uint8_t, 64 * 1024> buffer{};
    bool reading = true;
    while (reading && !connection->closed) {
        // Backpressure: with enough commands of this connection running, its further frames
        // stay in the socket until one ends.
        while (connection->inFlight >= listener->options.maximumCommandsInFlight &&
               !connection->closed) {
            connection->wake.expires_at(asio::steady_timer::time_point::max());
            co_await connection->wake.async_wait(as_tuple(asio::use_awaitable));
        }
        if (connection->closed) {
            break;
        }
        auto [error, length] =
            co_await connection->socket.async_read_some(asio::buffer(buffer),
                                                        as_tuple(asio::use_awaitable));
        if (error) {
            break;
        }
        reader.append(std::span<const uint8_t>(buffer.data(), length));
        for (;;) {
            auto next = reader.next();
            if (!next) {
                if (next.error().kind == VantorelFrameError::Kind::notAFrame) {
                    listener->note("Disconnected a client that does not speak the protocol.");
                    reading = false;
                    break;
                }
                // The payload streams past unread; the client hears why.
                connection->send(connection,
                                 replyFrame(next.error().requestID,
                                            VantorelReply::withStatus(
                                                VantorelReplyStatus::invalidRequest,
                                                next.error().message())));
                continue;
            }
            if (!*next) {
                break;
            }
            ++connection->inFlight;
            auto frame = std::move(**next);
            asio::co_spawn(connection->socket.get_executor(),
                           perform(listener, connection, frame.requestID, std::move(frame.payload)),
                           asio::detached);
        }
    }
    if (!connection->closed && !reading) {
        connection->close();
    }
    // The client's sessions end with its connection, but only after its running commands: a
    // start still in progress would otherwise leave a session nobody ends.
    while (connection->inFlight > 0) {
        connection->wake.expires_at(asio::steady_timer::time_point::max());
        co_await connection->wake.async_wait(as_tuple(asio::use_awaitable));
    }
    if (!connection->closed) {
        // Half-closed by the peer: the replies still queued go out before the close.
        while (connection->writing && !connection->closed) {
            connection->wake.expires_after(std::chrono::milliseconds(10));
            co_await connection->wake.async_wait(as_tuple(asio::use_awaitable));
        }
        connection->close();
    }
    auto disconnected = listener->runtime->clientDisconnected(connection->clientID);
    co_await std::move(disconnected);
}

asio::awaitable<void> VantorelListener::perform(std::shared_ptr<VantorelListener> listener,
                                                std::shared_ptr<Connection> connection,
                                                uint64_t requestID, std::string payload) {
    std::string encoded;
    auto command = VantorelCodec::decode<VantorelCommand>(payload);
    if (!command) {
        encoded = VantorelCodec::encode(VantorelReply::withStatus(
                                            VantorelReplyStatus::invalidRequest,
                                            command.error().message()))
                      .value_or(std::string());
    } else {
        auto handled = listener->runtime->handleEncoded(std::move(*command), connection->clientID);
        encoded = co_await std::move(handled);
    }
    connection->send(connection, replyFrame(requestID, encoded));
    --connection->inFlight;
    connection->wake.cancel();
}

tl::expected<VantorelListener::Acceptor, std::string>
VantorelListener::listenOn(asio::any_io_executor executor, const std::string& path,
                           std::optional<gid_t> group) {
    if (path.empty() || path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        return tl::unexpected("The socket path \"" + path + "\" is empty or too long.");
    }
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0) {
        if (!S_ISSOCK(status.st_mode)) {
            return tl::unexpected(path + " exists and is not a socket.");
        }
        Socket probe(executor);
        std::error_code error;
        probe.connect(asio::local::stream_protocol::endpoint(path), error);
        if (!error) {
            return tl::unexpected("Another service already listens on " + path + ".");
        }
        ::unlink(path.c_str());
    }
    Acceptor acceptor(asio::make_strand(executor));
    std::error_code error;
    acceptor.open(asio::local::stream_protocol(), error);
    if (error) {
        return tl::unexpected("Cannot create the socket: " + error.message());
    }
    // Created without access for others, so no one outside the group can connect between the
    // bind and the chmod.
    const mode_t previous = ::umask(0117);
    acceptor.bind(asio::local::stream_protocol::endpoint(path), error);
    ::umask(previous);
    if (error) {
        return tl::unexpected("Cannot bind " + path + ": " + error.message());
    }
    if (group && ::chown(path.c_str(), static_cast<uid_t>(-1), *group) != 0) {
        return tl::unexpected("Cannot give " + path + " to its group: " + std::strerror(errno));
    }
    if (::chmod(path.c_str(), 0660) != 0) {
        return tl::unexpected("Cannot set the mode of " + path + ": " + std::strerror(errno));
    }
    acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        return tl::unexpected("Cannot listen on " + path + ": " + error.message());
    }
    return acceptor;
}

tl::expected<std::optional<VantorelListener::Acceptor>, std::string>
VantorelListener::fromSystemd(asio::any_io_executor executor) {
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    if (pid == nullptr || count == nullptr || std::atol(pid) != static_cast<long>(::getpid())) {
        return std::nullopt;
    }
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (std::atoi(count) < 1) {
        return std::nullopt;
    }
    // sd_listen_fds(3): the first passed descriptor is 3.
    constexpr int descriptor = 3;
    int domain = 0;
    int type = 0;
    int listening = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 ||
        (length = sizeof type, getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length)) != 0 ||
        (length = sizeof listening,
         getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length)) != 0) {
        return tl::unexpected(std::string("The passed socket cannot be examined: ") +
                              std::strerror(errno));
    }
    if (domain != AF_UNIX || type != SOCK_STREAM || listening == 0) {
        return tl::unexpected(std::string("The passed socket is not a listening Unix stream socket."));
    }
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    Acceptor acceptor(asio::make_strand(executor));
    std::error_code error;
    acceptor.assign(asio::local::stream_protocol(), descriptor, error);
    if (error) {
        return tl::unexpected("Cannot take the passed socket: " + error.message());
    }
    return std::optional<Acceptor>(std::move(acceptor));
}

} // namespace profinet
