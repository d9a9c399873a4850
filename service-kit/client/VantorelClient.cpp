#include "client/VantorelClient.hpp"

#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelFrame.hpp"
#include "runtime/Continuation.hpp"
#include "text/L10n.hpp"

#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <array>
#include <cassert>
#include <cerrno>
#include <deque>
#include <map>

namespace profinet {

namespace {

using Socket = asio::local::stream_protocol::socket;

VantorelClientError clientError(VantorelClientError::Kind kind, std::string detail = {}) {
    return VantorelClientError{kind, std::move(detail)};
}

/// The service's socket is missing or nobody listens on it: say what to do about it.
VantorelClientError connectFailure(const std::error_code& error, const std::string& socketPath) {
    const std::string systemText = error.message() + ": " + socketPath;
    if (error == asio::error::connection_refused ||
        (error.category() == asio::error::get_system_category() && error.value() == ENOENT)) {
        return clientError(VantorelClientError::Kind::serviceError,
                           L10n::format("The Vantorel is not running (%@). Start it with "
                                        "\"systemctl start %@\".",
                                        {systemText, VantorelConstants::socketUnitName()}));
    }
    return clientError(VantorelClientError::Kind::serviceError, systemText);
}

VantorelClientError connectionFailure(const std::error_code& error) {
    if (error == asio::error::eof) {
        return clientError(VantorelClientError::Kind::serviceError,
                           L10n::string("The Vantorel closed the connection."));
    }
    return clientError(VantorelClientError::Kind::serviceError, error.message());
}

} // namespace

class VantorelClient::Core : public std::enable_shared_from_this<VantorelClient::Core> {
public:
    Core(asio::any_io_executor executor, std::string socketPath, TimeoutPolicy timeout)
        : strand(asio::make_strand(std::move(executor))), socketPath(std::move(socketPath)),
          timeout(std::move(timeout)) {}

    void start(VantorelCommand command, Handler handler) {
        // The caller encodes: the application's largest start takes tens of milliseconds, and
        // on the strand it would hold up the replies of every request in flight.
        auto text = VantorelCodec::encode(command);
        asio::dispatch(strand, [self = shared_from_this(), command = std::move(command),
                                text = std::move(text), handler = std::move(handler)]() mutable {
            self->send(command, std::move(text), std::move(handler));
        });
    }

    void shutdown() {
        asio::dispatch(strand, [self = shared_from_this()] {
            self->isShutDown = true;
            if (self->connection) {
                self->drop(self->connection,
                           clientError(VantorelClientError::Kind::serviceError,
                                       L10n::string("The Vantorel client was closed.")));
            }
        });
    }

private:
    struct Connection {
        explicit Connection(const asio::strand<asio::any_io_executor>& strand) : socket(strand) {}

        Socket socket;
        bool isConnected = false;
        bool isClosed = false;
        /// Frames not yet written, by request identifier, in sending order.
        std::deque<std::pair<uint64_t, std::vector<uint8_t>>> outgoing;
        bool isWriting = false;
        /// Every byte that arrived; a request compares it to tell a dead connection from a
        /// slow command.
        uint64_t bytesReceived = 0;
        VantorelFrameReader reader;
        std::array<uint8_t, 64 * 1024> readBuffer{};
    };

    /// How a request ended; set on the strand before its timer's wait runs.
    using Outcome = std::shared_ptr<std::optional<VantorelClientResult>>;

    struct Request {
        bool changesState = false;
        std::shared_ptr<Connection> connection;
        /// Runs out at the request's limit. Its wait holds the caller's handler rather than the
        /// table does: an event loop destroyed while the request waits destroys the handler
        /// with its own operations, and with it whatever the handler holds, often this client.
        /// Held here instead, a handler that holds the client would keep both alive for good.
        std::unique_ptr<asio::steady_timer> timer;
        Outcome outcome;
        uint64_t bytesReceivedWhenSent = 0;
        /// Some of the frame may have reached the service.
        bool writeStarted = false;
    };

    void send(const VantorelCommand& command,
              tl::expected<std::string, VantorelCodec::EncodeError> text, Handler handler) {
        if (!text) {
            finish(std::move(handler),
                   tl::unexpected(clientError(VantorelClientError::Kind::encodingFailed,
                                              text.error().message)));
            return;
        }
        const uint64_t requestID = nextRequestID++;
        auto frame = encodeVantorelFrame(requestID, *text);
        if (!frame) {
            finish(std::move(handler),
                   tl::unexpected(clientError(VantorelClientError::Kind::encodingFailed,
                                              frame.error().message())));
            return;
        }
        if (isShutDown) {
            finish(std::move(handler),
                   tl::unexpected(clientError(VantorelClientError::Kind::serviceError,
                                              L10n::string("The Vantorel client was closed."))));
            return;
        }
        auto current = currentConnection();
        Request request;
        request.changesState = command.changesState();
        request.connection = current;
        request.outcome = std::make_shared<std::optional<VantorelClientResult>>();
        request.bytesReceivedWhenSent = current->bytesReceived;
        // The limit runs from the moment the request is handed over, not from when it is
        // written. The wait ends either way, cancelled by whatever ended the request first, and
        // only then calls the handler: never inside the client's own bookkeeping, as the handler
        // may send the next request.
        request.timer = std::make_unique<asio::steady_timer>(strand, timeout(command));
        request.timer->async_wait([self = shared_from_this(), requestID,
                                   outcome = request.outcome,
                                   handler = std::move(handler)](std::error_code error) mutable {
            if (!error) {
                self->timedOut(requestID);
            }
            // Whatever cancelled the wait set the outcome first, and a limit that ran out
            // either ended the request just now or found it ended already.
            assert(outcome->has_value());
            handler(std::move(**outcome));
        });
        requests.emplace(requestID, std::move(request));
        current->outgoing.emplace_back(requestID, std::move(*frame));
        write(current);
    }

    std::shared_ptr<Connection> currentConnection() {
        if (connection) {
            return connection;
        }
        connection = std::make_shared<Connection>(strand);
        connection->socket.async_connect(
            asio::local::stream_protocol::endpoint(socketPath),
            [self = shared_from_this(), current = connection](std::error_code error) {
                if (current->isClosed) {
                    return;
                }
                if (error) {
                    self->drop(current, connectFailure(error, self->socketPath));
                    return;
                }
                current->isConnected = true;
                self->read(current);
                self->write(current);
            });
        return connection;
    }

    void write(const std::shared_ptr<Connection>& current) {
        if (current->isWriting || !current->isConnected || current->isClosed ||
            current->outgoing.empty()) {
            return;
        }
        const uint64_t requestID = current->outgoing.front().first;
        if (auto request = requests.find(requestID); request != requests.end()) {
            request->second.writeStarted = true;
        }
        current->isWriting = true;
        asio::async_write(current->socket, asio::buffer(current->outgoing.front().second),
                          [self = shared_from_this(), current](std::error_code error, std::size_t) {
                              current->isWriting = false;
                              if (current->isClosed) {
                                  return;
                              }
                              if (error) {
                                  self->drop(current, connectionFailure(error));
                                  return;
                              }
                              current->outgoing.pop_front();
                              self->write(current);
                          });
    }

    void read(const std::shared_ptr<Connection>& current) {
        current->socket.async_read_some(
            asio::buffer(current->readBuffer),
            [self = shared_from_this(), current](std::error_code error, std::size_t count) {
                if (current->isClosed) {
                    return;
                }
                if (error) {
                    self->drop(current, connectionFailure(error));
                    return;
                }
                current->bytesReceived += count;
                current->reader.append(std::span(current->readBuffer).first(count));
                if (self->takeFrames(current)) {
                    self->read(current);
                }
            });
    }

    /// Hands every whole frame to its request; false when the connection was dropped.
    bool takeFrames(const std::shared_ptr<Connection>& current) {
        while (true) {
            auto next = current->reader.next();
            if (!next) {
                if (next.error().kind == VantorelFrameError::Kind::notAFrame) {
                    drop(current, clientError(VantorelClientError::Kind::invalidProxy));
                    return false;
                }
                // An oversized reply was skipped; its request learns why.
                if (auto request = take(next.error().requestID, current)) {
                    end(*request, tl::unexpected(clientError(VantorelClientError::Kind::invalidReply,
                                                             next.error().message())));
                }
                continue;
            }
            if (!*next) {
                return true;
            }
            // A reply to a request that already ended (timed out) is dropped.
            if (auto request = take((*next)->requestID, current)) {
                end(*request, decodeReply((*next)->payload));
            }
        }
    }

    static VantorelClientResult decodeReply(std::string_view payload) {
        auto reply = VantorelCodec::decode<VantorelReply>(payload);
        if (!reply) {
            return tl::unexpected(
                clientError(VantorelClientError::Kind::invalidReply, reply.error().message()));
        }
        if (reply->protocolVersion != VantorelConstants::protocolVersion) {
            return tl::unexpected(clientError(VantorelClientError::Kind::invalidReply,
                                              "unsupported protocol version " +
                                                  std::to_string(reply->protocolVersion)));
        }
        return std::move(*reply);
    }

    void timedOut(uint64_t requestID) {
        auto found = requests.find(requestID);
        if (found == requests.end()) {
            return;
        }
        auto current = found->second.connection;
        auto request = take(requestID, current);
        // A frame never begun is taken back: the service has not seen the command.
        if (!request->writeStarted) {
            std::erase_if(current->outgoing,
                          [&](const auto& item) { return item.first == requestID; });
        }
        end(*request,
            tl::unexpected(failureOf(*request, clientError(VantorelClientError::Kind::timedOut))));
        // Nothing arrived since this request was sent: the connection is taken for dead.
        // Otherwise the service is only slow with this command, and the others go on.
        if (!current->isClosed && current->bytesReceived == request->bytesReceivedWhenSent) {
            drop(current, clientError(VantorelClientError::Kind::timedOut));
        }
    }

    /// The error a request ends with: a change that may have reached the service has an
    /// unknown outcome, whatever else happened.
    static VantorelClientError failureOf(const Request& request, VantorelClientError error) {
        if (request.changesState && request.writeStarted) {
            return clientError(VantorelClientError::Kind::outcomeUnknown);
        }
        return error;
    }

    /// Closes the connection and ends every request still waiting on it with `error`.
    void drop(std::shared_ptr<Connection> current, const VantorelClientError& error) {
        if (connection == current) {
            connection.reset();
        }
        if (!current->isClosed) {
            current->isClosed = true;
            std::error_code ignored;
            current->socket.shutdown(Socket::shutdown_both, ignored);
            current->socket.close(ignored);
        }
        std::vector<uint64_t> waiting;
        for (const auto& [requestID, request] : requests) {
            if (request.connection == current) {
                waiting.push_back(requestID);
            }
        }
        for (const uint64_t requestID : waiting) {
            auto request = take(requestID, current);
            end(*request, tl::unexpected(failureOf(*request, error)));
        }
    }

    /// Removes the request from the table; nothing when it already ended or belongs to another
    /// connection.
    std::optional<Request> take(uint64_t requestID, const std::shared_ptr<Connection>& current) {
        auto found = requests.find(requestID);
        if (found == requests.end() || found->second.connection != current) {
            return std::nullopt;
        }
        Request request = std::move(found->second);
        requests.erase(found);
        return request;
    }

    /// Ends a request taken from the table: its timer's wait hands `result` to the handler.
    static void end(Request& request, VantorelClientResult result) {
        *request.outcome = std::move(result);
        request.timer->cancel();
    }

    /// For a request that never reached the table: its handler runs on the strand, never
    /// inside the caller.
    void finish(Handler handler, VantorelClientResult result) {
        asio::post(strand, [handler = std::move(handler), result = std::move(result)]() mutable {
            handler(std::move(result));
        });
    }

    asio::strand<asio::any_io_executor> strand;
    std::string socketPath;
    TimeoutPolicy timeout;
    std::shared_ptr<Connection> connection;
    std::map<uint64_t, Request> requests;
    uint64_t nextRequestID = 1;
    bool isShutDown = false;
};

VantorelClient::VantorelClient(asio::any_io_executor executor, std::string socketPath,
                               TimeoutPolicy timeout)
    : core(std::make_shared<Core>(std::move(executor), std::move(socketPath), std::move(timeout))) {
}

VantorelClient::~VantorelClient() {
    core->shutdown();
}

void VantorelClient::perform(VantorelCommand command, Handler handler) {
    core->start(std::move(command), std::move(handler));
}

asio::awaitable<VantorelClientResult> VantorelClient::perform(VantorelCommand command) {
    auto initiation = [core = core, command = std::move(command)](auto handler) mutable {
        // The handler of an awaiting coroutine cannot be copied; std::function needs that.
        auto continuation =
            std::make_shared<runtime::Continuation<VantorelClientResult>>(std::move(handler));
        core->start(std::move(command), [continuation](VantorelClientResult result) {
            std::move(*continuation).resume(std::move(result));
        });
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                            void(VantorelClientResult)>(std::move(initiation),
                                                                        asio::use_awaitable);
}

} // namespace profinet
