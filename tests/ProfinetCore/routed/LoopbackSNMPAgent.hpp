/*
 * Gives tests an SNMP peer on a background thread whose answers they script. A datagram goes from
 * the socket through parseSNMPRequest into the recorded list and then to the script, whose reply
 * is sent back to the sender. Scripts can build that reply with snmpResponse, which nests
 * berElement calls from the inside out. The mutex guards the recorded list, the stop flag is
 * atomic, and the descriptor and port are set before the thread starts.
 */
#pragma once

// A scripted SNMP agent on 127.0.0.1 for the probe tests: real UDP sockets and the real codec,
// without leaving the machine. Each request is handed to a script that returns the response
// datagram or nothing (silence).

#include "codec/ProfinetSNMPCodec.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace profinet::testing {

using SNMPOID = std::vector<uint32_t>;

/// One request as the agent read it.
struct SNMPRequest {
    uint8_t pduTag = 0;
    uint32_t requestID = 0;
    std::vector<SNMPOID> identifiers;
};

/// BER element with a definite length (X.690).
inline std::vector<uint8_t> berElement(uint8_t identifier, const std::vector<uint8_t>& content) {
    std::vector<uint8_t> element{identifier};
    // Lengths below 128 take one octet; longer ones get a count octet and then the length, high
    // octet first: 300 becomes 82 01 2C.
    if (content.size() < 0x80) {
        element.push_back(uint8_t(content.size()));
    } else {
        std::vector<uint8_t> octets;
        for (std::size_t rest = content.size(); rest != 0; rest >>= 8) {
            octets.insert(octets.begin(), uint8_t(rest));
        }
        element.push_back(uint8_t(0x80 + octets.size()));
        element.insert(element.end(), octets.begin(), octets.end());
    }
    element.insert(element.end(), content.begin(), content.end());
    return element;
}

/// The content octets of an OBJECT IDENTIFIER.
inline std::vector<uint8_t> oidContent(const SNMPOID& oid) {
    // The first two arcs share one octet, so 1.3 becomes 43; at() throws when the OID has fewer
    // than two arcs.
    std::vector<uint8_t> content{uint8_t(40 * oid.at(0) + oid.at(1))};
    for (std::size_t index = 2; index < oid.size(); ++index) {
        std::vector<uint8_t> groups{uint8_t(oid[index] & 0x7F)};
        // Seven bits per octet, most significant group first, with the top bit set on all but the
        // last: 4329 is 33 * 128 + 105 and becomes A1 69.
        for (uint32_t rest = oid[index] >> 7; rest != 0; rest >>= 7) {
            groups.insert(groups.begin(), uint8_t(0x80 | (rest & 0x7F)));
        }
        content.insert(content.end(), groups.begin(), groups.end());
    }
    return content;
}

/// A v2c Response with the given error-status and bindings.
inline std::vector<uint8_t> snmpResponse(uint32_t requestID,
                                         const std::vector<ProfinetSNMPValue>& bindings,
                                         uint8_t errorStatus = 0) {
    std::vector<uint8_t> list;
    for (const auto& binding : bindings) {
        auto content = berElement(0x06, oidContent(binding.oid));
        const auto value = berElement(binding.tag, binding.bytes);
        content.insert(content.end(), value.begin(), value.end());
        const auto element = berElement(0x30, content);
        list.insert(list.end(), element.begin(), element.end());
    }
    // The leading zero octet keeps an ID whose top bit is set from reading as a negative INTEGER.
    std::vector<uint8_t> pdu =
        berElement(0x02, {0x00, uint8_t(requestID >> 24), uint8_t(requestID >> 16),
                          uint8_t(requestID >> 8), uint8_t(requestID)});
    for (const auto& part :
         {berElement(0x02, {errorStatus}), berElement(0x02, {0x00}), berElement(0x30, list)}) {
        pdu.insert(pdu.end(), part.begin(), part.end());
    }
    std::vector<uint8_t> message{0x02, 0x01, 0x01};
    for (const auto& part :
         {berElement(0x04, {'k', 'e', 's', 't', 'r', 'a'}), berElement(0xA2, pdu)}) {
        message.insert(message.end(), part.begin(), part.end());
    }
    return berElement(0x30, message);
}

/// Reads a request the codec wrote: the same message with the PDU tag of a Response reads
/// back through the response decoder.
inline std::optional<SNMPRequest> parseSNMPRequest(std::vector<uint8_t> datagram) {
    if (datagram.size() < 8 || datagram[0] != 0x30) {
        return std::nullopt;
    }
    // Steps over the outer tag and its length octets: 2 in the short form, 3 for 81, 4 for 82.
    // With a short length and a six-octet community the PDU tag sits at 2 + 3 + 8 = 13.
    std::size_t position = 1 + (datagram[1] < 0x80 ? 1 : 1 + (datagram[1] & 0x7F));
    position += 3;                                          // version
    position += 2 + std::size_t(datagram.at(position + 1)); // community (short form)
    SNMPRequest request;
    request.pduTag = datagram.at(position);
    datagram[position] = 0xA2;
    // The octets after the PDU tag are its length, the INTEGER tag and the ID length; these
    // offsets hold while the PDU length fits in one octet.
    const std::size_t idLength = datagram.at(position + 3);
    for (std::size_t index = 0; index < idLength; ++index) {
        request.requestID = (request.requestID << 8) | datagram.at(position + 4 + index);
    }
    const auto values = ProfinetSNMPCodec::decodeResponse(datagram);
    if (!values) {
        return std::nullopt;
    }
    for (const auto& value : *values) {
        request.identifiers.push_back(value.oid);
    }
    return request;
}

class LoopbackSNMPAgent {
public:
    using Script = std::function<std::optional<std::vector<uint8_t>>(const SNMPRequest&)>;

    explicit LoopbackSNMPAgent(Script script) : script(std::move(script)) {
        descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The zeroed address asks for port 0, so the kernel picks a free port, which getsockname
        // then reports.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last because serve reads the descriptor. The socket is already bound, so a
        // client may send as soon as the constructor returns.
        worker = std::thread([this] { serve(); });
    }
    ~LoopbackSNMPAgent() {
        // The thread polls the descriptor, so it has to end before the close; join waits for the
        // current poll or script to finish.
        stopping = true;
        worker.join();
        ::close(descriptor);
    }
    LoopbackSNMPAgent(const LoopbackSNMPAgent&) = delete;
    LoopbackSNMPAgent& operator=(const LoopbackSNMPAgent&) = delete;

    uint16_t port() const { return port_; }

    std::vector<SNMPRequest> requests() const {
        std::lock_guard guard(lock);
        return received;
    }

private:
    void serve() {
        std::vector<uint8_t> buffer(65536);
        while (!stopping) {
            pollfd entry{descriptor, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) {
                continue;
            }
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const auto count = ::recvfrom(descriptor, buffer.data(), buffer.size(), 0,
                                          reinterpret_cast<sockaddr*>(&peer), &length);
            if (count <= 0) {
                continue;
            }
            const auto request = parseSNMPRequest({buffer.begin(), buffer.begin() + count});
            // An unreadable datagram is dropped, neither recorded nor answered.
            if (!request) {
                continue;
            }
            {
                std::lock_guard guard(lock);
                // Recorded before the script runs, so a client that holds a reply finds its
                // request in requests(). The lock ends with this block, which keeps a slow script
                // from holding up requests().
                received.push_back(*request);
            }
            if (const auto response = script(*request)) {
                ::sendto(descriptor, response->data(), response->size(), 0,
                         reinterpret_cast<const sockaddr*>(&peer), length);
            }
        }
    }

    // Runs on the worker thread, so whatever it captures by reference must outlive the agent.
    Script script;
    int descriptor = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping = false;
    mutable std::mutex lock;
    std::vector<SNMPRequest> received;
    std::thread worker;
};

} // namespace profinet::testing
