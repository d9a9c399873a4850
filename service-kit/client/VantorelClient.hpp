#pragma once

#include "client/VantorelClientError.hpp"
#include "client/VantorelRequestTimeouts.hpp"
#include "protocol/VantorelCommand.hpp"
#include "protocol/VantorelConstants.hpp"
#include "protocol/VantorelReply.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <string>

namespace profinet {

using VantorelClientResult = tl::expected<VantorelReply, VantorelClientError>;

/// The application's one way to the service: one connection to the service's Unix socket,
/// shared by every request in flight. Each request ends exactly once, with the first of its
/// reply, a failure of the connection, or its time limit; whatever comes later is dropped.
/// An event loop destroyed while requests wait destroys their handlers uncalled, and whatever
/// they hold (this client too), as it does the handlers of its own operations.
///
/// The connection is opened by the first request and reopened by the first request after it
/// was dropped. It is dropped when it breaks, when the peer sends something that is not a
/// frame, and when a request times out with nothing at all arriving on it since that request
/// was sent (a slow command alone does not end the others, nor the service's monitoring
/// sessions, which live as long as the connection).
class VantorelClient {
public:
    using TimeoutPolicy = std::function<VantorelRequestTimeouts::Duration(const VantorelCommand&)>;
    using Handler = std::function<void(VantorelClientResult)>;

    /// Nothing is opened until the first request. State lives on a strand of `executor`.
    explicit VantorelClient(asio::any_io_executor executor,
                            std::string socketPath = VantorelConstants::socketPath(),
                            TimeoutPolicy timeout = VantorelRequestTimeouts::forCommand);

    /// Drops the connection; requests still waiting end with a service error.
    ~VantorelClient();

    VantorelClient(const VantorelClient&) = delete;
    VantorelClient& operator=(const VantorelClient&) = delete;

    /// Sends `command` and resumes with the decoded reply, whatever its status, or the error.
    /// Safe to call from any number of coroutines and threads at once; the command is encoded
    /// on the caller's thread. Cancelling the caller does not end the request.
    asio::awaitable<VantorelClientResult> perform(VantorelCommand command);

    /// The same with a callback, which runs on the client's strand.
    void perform(VantorelCommand command, Handler handler);

private:
    class Core;
    std::shared_ptr<Core> core;
};

} // namespace profinet
