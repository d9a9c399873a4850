/*
 * Runs a scriptable service on a Unix socket inside the test process, so that a client can be
 * tested over real connections. The accept loop wraps each connection in a shared peer and starts
 * a read loop for it, which decodes the frames, records each command and hands it to the current
 * handler. Handlers answer through the peer, which queues its messages and writes them one at a
 * time. The queue, the flags and the record have no lock, so all of this must run on one thread.
 */
#pragma once

#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelCommand.hpp"
#include "protocol/VantorelFrame.hpp"
#include "protocol/VantorelReply.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace profinet::testing {

/// One accepted connection of the fake service; writes go out in the order they were asked for.
class FakeVantorelPeer : public std::enable_shared_from_this<FakeVantorelPeer> {
public:
    explicit FakeVantorelPeer(asio::local::stream_protocol::socket socket)
        : socket(std::move(socket)) {}

    void send(std::vector<uint8_t> bytes) {
        outgoing.push_back(std::move(bytes));
        pump();
    }

    /// The frame of `reply` under `requestID`.
    void reply(uint64_t requestID, const VantorelReply& reply) {
        sendText(requestID, VantorelCodec::encode(reply).value());
    }

    void sendText(uint64_t requestID, std::string_view text) {
        // The limit is raised to UINT32_MAX so that a test can send a payload larger than the
        // client accepts.
        send(encodeVantorelFrame(requestID, text, UINT32_MAX).value());
    }

    /// Closes once everything asked for is written.
    void close() {
        closeWhenWritten = true;
        pump();
    }

    // Set when the read loop ends on any read error, so closing the socket on this side sets it
    // too.
    bool clientClosed = false;
    asio::local::stream_protocol::socket socket;

private:
    void pump() {
        if (writing) {
            return;
        }
        if (outgoing.empty()) {
            if (closeWhenWritten) {
                std::error_code ignored;
                socket.shutdown(asio::local::stream_protocol::socket::shutdown_both, ignored);
                socket.close(ignored);
            }
            return;
        }
        // Overlapping writes could mix their bytes, so only one runs at a time. The buffer points
        // into the front entry, which therefore stays queued until the write completes; adding to
        // the back of a deque does not move it.
        writing = true;
        asio::async_write(socket, asio::buffer(outgoing.front()),
                          [self = shared_from_this()](std::error_code, std::size_t) {
                              // A failed write counts as finished: its entry is dropped and the
                              // next one is tried, so a requested close is still reached.
                              self->writing = false;
                              self->outgoing.pop_front();
                              self->pump();
                          });
    }

    std::deque<std::vector<uint8_t>> outgoing;
    bool writing = false;
    bool closeWhenWritten = false;
};

/// An in-process stand-in for the service on a real Unix socket. Each command frame goes to
/// `onCommand`, which answers (or not) through the peer; by default every command is answered
/// "ok" with its kind as the message.
class FakeVantorel {
public:
    using CommandHandler = std::function<void(const std::shared_ptr<FakeVantorelPeer>&,
                                              uint64_t requestID, const VantorelCommand&)>;

    FakeVantorel(asio::io_context& context, const std::string& path)
        : acceptor(context, asio::local::stream_protocol::endpoint(path)) {
        // The acceptor's constructor has already bound the path and started listening, so a client
        // can connect before this coroutine first runs.
        asio::co_spawn(context, accept(), asio::detached);
    }

    static void answer(const std::shared_ptr<FakeVantorelPeer>& peer, uint64_t requestID,
                       const VantorelCommand& command) {
        peer->reply(requestID, VantorelReply::withStatus(VantorelReplyStatus::ok,
                                                         std::string(toString(command.kind()))));
    }

    void stop() {
        std::error_code ignored;
        acceptor.close(ignored);
        for (const auto& peer : peers) {
            peer->socket.close(ignored);
        }
    }

    // Looked up again for each frame, so a test may replace it between requests.
    CommandHandler onCommand = answer;
    std::vector<std::shared_ptr<FakeVantorelPeer>> peers;
    std::vector<VantorelCommand> received;

private:
    asio::awaitable<void> accept() {
        while (true) {
            auto [error, socket] =
                co_await acceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
            if (error) {
                co_return;
            }
            auto peer = std::make_shared<FakeVantorelPeer>(std::move(socket));
            peers.push_back(peer);
            asio::co_spawn(acceptor.get_executor(), serve(peer), asio::detached);
        }
    }

    asio::awaitable<void> serve(std::shared_ptr<FakeVantorelPeer> peer) {
        // One read may bring several frames or only part of one, so the reader lives as long as
        // the connection and is drained after each read.
        VantorelFrameReader reader;
        std::array<uint8_t, 4096> buffer{};
        while (true) {
            auto [error, count] = co_await peer->socket.async_read_some(
                asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
            // After an error only the peer, which this coroutine co-owns, is touched; the service
            // object may be gone by then.
            if (error) {
                peer->clientClosed = true;
                co_return;
            }
            reader.append(std::span(buffer).first(count));
            while (true) {
                auto frame = reader.next();
                if (!frame || !*frame) {
                    break;
                }
                auto command = VantorelCodec::decode<VantorelCommand>((*frame)->payload);
                received.push_back(command.value());
                onCommand(peer, (*frame)->requestID, *command);
            }
        }
    }

    asio::local::stream_protocol::acceptor acceptor;
};

} // namespace profinet::testing
