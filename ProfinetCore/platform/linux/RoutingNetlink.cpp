#include "platform/linux/RoutingNetlink.hpp"

#include "codec/ByteReader.hpp"
#include "codec/ByteWriter.hpp"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace profinet::netlink {

namespace {

// Netlink headers and numbers are in the host's byte order, addresses in network order.
constexpr ByteOrder hostOrder =
    std::endian::native == std::endian::little ? ByteOrder::littleEndian : ByteOrder::bigEndian;
constexpr std::size_t messageHeaderLength = 16;
constexpr std::size_t attributeHeaderLength = 4;
constexpr std::size_t routeHeaderLength = 12;  // struct rtmsg
constexpr std::size_t addressHeaderLength = 8; // struct ifaddrmsg
constexpr std::size_t linkHeaderLength = 16;   // struct ifinfomsg
constexpr std::size_t nextHopHeaderLength = 8; // struct rtnexthop
// A dump answers within milliseconds; a kernel that does not must not hang the adapter list.
constexpr timeval receiveTimeout{2, 0};
constexpr int64_t answerTimeLimitMilliseconds = 2000;
// A dump the kernel marks interrupted is read again after a pause that lets a burst of changes
// (a script adding a few hundred addresses) pass; the pause stays short, as addresses that
// change without end (a flapping DHCP client) leave only the moments between two changes.
constexpr int64_t longestRetryPauseMilliseconds = 16;

constexpr std::size_t aligned(std::size_t length) {
    return (length + 3) & ~std::size_t{3};
}

struct Attribute {
    uint16_t type = 0;
    std::span<const uint8_t> value;
};

// Hands the attributes of a payload after its fixed header to `onAttribute`, in order; stops at
// one that does not fit.
template <class Handler> void forEachAttribute(std::span<const uint8_t> bytes, Handler onAttribute) {
    std::size_t offset = 0;
    while (offset + attributeHeaderLength <= bytes.size()) {
        ByteReader reader(bytes.subspan(offset), hostOrder);
        const auto length = reader.readUInt16();
        const auto type = reader.readUInt16();
        if (!length || !type || *length < attributeHeaderLength ||
            *length > bytes.size() - offset) {
            break;
        }
        onAttribute(Attribute{
            static_cast<uint16_t>(*type & NLA_TYPE_MASK),
            bytes.subspan(offset + attributeHeaderLength, *length - attributeHeaderLength)});
        offset += aligned(*length);
    }
}

// The attributes of a payload after its fixed header, in order; stops at one that does not fit.
std::vector<Attribute> attributes(std::span<const uint8_t> bytes) {
    std::vector<Attribute> result;
    forEachAttribute(bytes, [&](const Attribute& attribute) { result.push_back(attribute); });
    return result;
}

std::optional<uint32_t> hostValue(std::span<const uint8_t> value) {
    return value.size() == 4 ? ByteReader(value, hostOrder).readUInt32() : std::nullopt;
}

std::optional<uint32_t> ipv4Value(std::span<const uint8_t> value) {
    return value.size() == 4 ? ByteReader(value).readUInt32() : std::nullopt;
}

// The gateways of the next hops of a multipath route (struct rtnexthop records).
void appendNextHops(std::span<const uint8_t> bytes, uint32_t metric,
                    std::vector<DefaultGateway>& gateways) {
    std::size_t offset = 0;
    while (offset + nextHopHeaderLength <= bytes.size()) {
        ByteReader reader(bytes.subspan(offset), hostOrder);
        const auto length = reader.readUInt16();
        reader.skip(2); // flags, hops
        const auto index = reader.readUInt32();
        if (!index || *length < nextHopHeaderLength || *length > bytes.size() - offset) {
            return;
        }
        const auto nested =
            bytes.subspan(offset + nextHopHeaderLength, *length - nextHopHeaderLength);
        for (const auto& attribute : attributes(nested)) {
            if (attribute.type == RTA_GATEWAY) {
                if (const auto gateway = ipv4Value(attribute.value)) {
                    gateways.push_back({static_cast<int>(*index), *gateway, metric});
                }
            }
        }
        offset += aligned(*length);
    }
}

// A netlink socket of the kernel's routing family, closed with the object.
struct RoutingSocket {
    int descriptor = -1;
    RoutingSocket() = default;
    RoutingSocket(const RoutingSocket&) = delete;
    RoutingSocket& operator=(const RoutingSocket&) = delete;
    ~RoutingSocket() {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
};

constexpr uint32_t requestSequence = 1;

// A routing socket that gives up on an answer after `receiveTimeout`; -1 with errno on failure.
int openRoutingSocket() {
    const int descriptor = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (descriptor >= 0 && ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout,
                                        sizeof receiveTimeout) != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

// One request message with the given flags and sequence number.
std::vector<uint8_t> requestMessage(uint16_t requestType, uint16_t flags, uint32_t sequence,
                                    std::span<const uint8_t> requestBody) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(sizeof header + requestBody.size());
    header.nlmsg_type = requestType;
    header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    header.nlmsg_seq = sequence;
    std::vector<uint8_t> request(sizeof header + requestBody.size());
    std::memcpy(request.data(), &header, sizeof header);
    std::copy(requestBody.begin(), requestBody.end(),
              request.begin() + static_cast<std::ptrdiff_t>(sizeof header));
    return request;
}

// Sends one message to the kernel; 0 or the errno.
int sendToKernel(int descriptor, std::span<const uint8_t> message) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(descriptor, message.data(), message.size(), 0,
                 reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(message.size())) {
        return errno == 0 ? EIO : errno;
    }
    return 0;
}

// Opens the socket and sends one request with the given flags; 0 or the errno.
int sendRequest(RoutingSocket& socket, uint16_t requestType, uint16_t flags,
                std::span<const uint8_t> requestBody) {
    socket.descriptor = openRoutingSocket();
    if (socket.descriptor < 0) {
        return errno;
    }
    return sendToKernel(socket.descriptor,
                        requestMessage(requestType, flags, requestSequence, requestBody));
}

// The kernel sizes a dump's datagrams by the reader's buffer, but never beyond 32 KiB unless
// one message needs more; a single answer is as large as its message.
constexpr std::size_t initialBufferLength = 32768;

int64_t monotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// A string attribute up to its terminating NUL.
std::string stringValue(std::span<const uint8_t> value) {
    const auto end = std::find(value.begin(), value.end(), uint8_t{0});
    return std::string(value.begin(), end);
}

} // namespace

std::vector<Message> splitMessages(std::span<const uint8_t> datagram) {
    std::vector<Message> messages;
    std::size_t offset = 0;
    while (offset + messageHeaderLength <= datagram.size()) {
        ByteReader reader(datagram.subspan(offset), hostOrder);
        const auto length = reader.readUInt32();
        const auto type = reader.readUInt16();
        const auto flags = reader.readUInt16();
        const auto sequence = reader.readUInt32();
        if (reader.failed() || *length < messageHeaderLength ||
            *length > datagram.size() - offset) {
            break;
        }
        messages.push_back(
            {*type, *flags, *sequence,
             datagram.subspan(offset + messageHeaderLength, *length - messageHeaderLength)});
        offset += aligned(*length);
    }
    return messages;
}

std::vector<DefaultGateway> parseDefaultGateways(std::span<const uint8_t> payload) {
    if (payload.size() < routeHeaderLength) {
        return {};
    }
    // struct rtmsg: family, dst_len, src_len, tos, table, protocol, scope, type, flags.
    const uint8_t family = payload[0];
    const uint8_t destinationLength = payload[1];
    uint32_t table = payload[4];
    const uint8_t routeType = payload[7];
    if (family != AF_INET || destinationLength != 0 || routeType != RTN_UNICAST) {
        return {};
    }
    std::optional<uint32_t> outputIndex;
    std::optional<uint32_t> gateway;
    uint32_t metric = 0;
    std::span<const uint8_t> nextHops;
    for (const auto& attribute : attributes(payload.subspan(routeHeaderLength))) {
        switch (attribute.type) {
        case RTA_TABLE:
            table = hostValue(attribute.value).value_or(table);
            break;
        case RTA_OIF:
            outputIndex = hostValue(attribute.value);
            break;
        case RTA_GATEWAY:
            gateway = ipv4Value(attribute.value);
            break;
        case RTA_PRIORITY:
            metric = hostValue(attribute.value).value_or(0);
            break;
        case RTA_MULTIPATH:
            nextHops = attribute.value;
            break;
        default:
            break;
        }
    }
    if (table != RT_TABLE_MAIN) {
        return {};
    }
    std::vector<DefaultGateway> gateways;
    if (outputIndex && gateway) {
        gateways.push_back({static_cast<int>(*outputIndex), *gateway, metric});
    }
    appendNextHops(nextHops, metric, gateways);
    return gateways;
}

namespace {

// The address of an RTM_NEWADDR payload with its label, in one pass over its attributes and
// without a list of them: every look-up reads every address of the host.
std::optional<LabelledIPv4Address> parseAddress(std::span<const uint8_t> payload) {
    if (payload.size() < addressHeaderLength || payload[0] != AF_INET) {
        return std::nullopt;
    }
    // struct ifaddrmsg: family, prefixlen, flags, scope, index.
    uint32_t flags = payload[2];
    const auto index = ByteReader(payload.subspan(4, 4), hostOrder).readUInt32();
    std::optional<uint32_t> local;
    std::optional<uint32_t> address;
    std::optional<uint32_t> validLifetime;
    std::optional<std::string> label;
    forEachAttribute(payload.subspan(addressHeaderLength), [&](const Attribute& attribute) {
        switch (attribute.type) {
        case IFA_LABEL:
            label = stringValue(attribute.value);
            break;
        case IFA_LOCAL:
            local = ipv4Value(attribute.value);
            break;
        case IFA_ADDRESS:
            address = ipv4Value(attribute.value);
            break;
        case IFA_FLAGS:
            flags = hostValue(attribute.value).value_or(flags);
            break;
        case IFA_CACHEINFO:
            // struct ifa_cacheinfo: preferred, valid, created, updated.
            if (attribute.value.size() >= 16) {
                validLifetime = hostValue(attribute.value.subspan(4, 4));
            }
            break;
        default:
            break;
        }
    });
    // IFA_ADDRESS is the peer of a point-to-point link; IFA_LOCAL is the adapter's own.
    const auto own = local ? local : address;
    if (!index || !own) {
        return std::nullopt;
    }
    const bool isDynamic =
        validLifetime ? *validLifetime != infiniteLifetime : (flags & IFA_F_PERMANENT) == 0;
    return LabelledIPv4Address{
        {static_cast<int>(*index), *own, isDynamic}, payload[1], std::move(label)};
}

} // namespace

std::optional<IPv4AddressState> parseIPv4AddressState(std::span<const uint8_t> payload) {
    auto address = parseAddress(payload);
    return address ? std::optional(address->state) : std::nullopt;
}

namespace {

// The routing socket: each datagram's length is learnt before it is taken, so that none is ever
// cut short.
class KernelTransport final : public Transport {
public:
    KernelTransport() { open(); }
    ~KernelTransport() override { close(); }
    KernelTransport(const KernelTransport&) = delete;
    KernelTransport& operator=(const KernelTransport&) = delete;

    bool send(std::span<const uint8_t> message) override {
        return descriptor >= 0 && sendToKernel(descriptor, message) == 0;
    }

    std::optional<std::size_t> nextLength(int64_t deadline) override {
        // The kernel answers a request while it is sent, and queues each further part of a dump
        // (or its end) while the one before is read, so an answer is waiting nearly always.
        while (descriptor >= 0) {
            sockaddr_nl sender{};
            socklen_t senderLength = sizeof sender;
            const auto length =
                ::recvfrom(descriptor, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&sender), &senderLength);
            if (length >= 0 && sender.nl_pid != 0) {
                // Only the kernel answers; anything else is dropped unread.
                ::recv(descriptor, nullptr, 0, MSG_TRUNC | MSG_DONTWAIT);
                continue;
            }
            if (length >= 0) {
                return static_cast<std::size_t>(length);
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return std::nullopt;
            }
            const int64_t remaining = deadline - now();
            if (remaining <= 0) {
                return std::nullopt;
            }
            pollfd waiting{descriptor, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, static_cast<int>(remaining));
            if (ready == 0 || (ready < 0 && errno != EINTR)) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<std::size_t> take(std::span<uint8_t> buffer) override {
        while (true) {
            const auto length =
                ::recv(descriptor, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
            if (length < 0 && errno == EINTR) {
                continue;
            }
            if (length < 0) {
                return std::nullopt;
            }
            return static_cast<std::size_t>(length);
        }
    }

    // Reading the rest would have the kernel make every part of it; a new socket ends the dump.
    // The kernel sizes a socket's dump parts by the largest read it has seen, so a new socket's
    // first parts are a page each.
    void reopen() override {
        close();
        open();
    }

    int64_t now() override { return monotonicMilliseconds(); }

    void pause(int64_t milliseconds) override {
        const timespec duration{static_cast<time_t>(milliseconds / 1000),
                                static_cast<long>(milliseconds % 1000) * 1'000'000};
        ::nanosleep(&duration, nullptr);
    }

private:
    void open() {
        descriptor = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (descriptor < 0) {
            return;
        }
        // Kernels before 4.20 know no strict checking and ignore a dump request's filters; the
        // readers filter again, so this only saves work.
        const int enabled = 1;
        ::setsockopt(descriptor, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &enabled, sizeof enabled);
    }
    void close() {
        if (descriptor >= 0) {
            ::close(descriptor);
            descriptor = -1;
        }
    }

    int descriptor = -1;
};

} // namespace

std::unique_ptr<Transport> kernelTransport() {
    return std::make_unique<KernelTransport>();
}

Connection::Connection(std::chrono::milliseconds retryTime, std::unique_ptr<Transport> transport)
    : transport(std::move(transport)), retryDeadline(this->transport->now() + retryTime.count()),
      bufferLength(initialBufferLength),
      // Left uninitialised: only the bytes a receive wrote are ever read.
      buffer(std::make_unique_for_overwrite<uint8_t[]>(initialBufferLength)) {}

Connection::~Connection() = default;

bool Connection::pauseToRetry() {
    if (transport->now() + readerRetryPause >= retryDeadline) {
        return false;
    }
    transport->pause(readerRetryPause);
    readerRetryPause = std::min(readerRetryPause * 2, longestRetryPauseMilliseconds);
    return true;
}

// The payloads of one reading, or of several joined, in order.
struct Connection::Reading {
    std::vector<uint8_t> bytes;
    struct Record {
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    std::vector<Record> records;

    void append(std::span<const uint8_t> payload) {
        records.push_back({bytes.size(), payload.size()});
        bytes.insert(bytes.end(), payload.begin(), payload.end());
    }
    std::span<const uint8_t> payload(const Record& record) const {
        return std::span<const uint8_t>(bytes).subspan(record.offset, record.length);
    }
    void clear() {
        bytes.clear();
        records.clear();
    }
};

namespace {

std::string wholePayload(std::span<const uint8_t> payload) {
    return std::string(payload.begin(), payload.end());
}

} // namespace

bool Connection::dump(uint16_t requestType, std::span<const uint8_t> requestBody,
                      uint16_t responseType, const PayloadHandler& onPayload,
                      const PayloadKey& keyOf) {
    const auto& key = keyOf ? keyOf : PayloadKey(wholePayload);
    Reading reading;
    Reading kept;
    bool keeping = false;
    // Every record of both, each once in its newer form, in the newer reading's order; a record
    // only the older one has follows the record it followed there.
    const auto keep = [&] {
        if (!keeping) {
            kept = std::move(reading);
            keeping = true;
            return;
        }
        std::unordered_map<std::string, std::size_t> positions;
        positions.reserve(reading.records.size());
        for (std::size_t position = 0; position < reading.records.size(); ++position) {
            positions.emplace(key(reading.payload(reading.records[position])), position + 1);
        }
        // after[0] holds what comes first, after[p] what follows the newer reading's record p.
        std::vector<std::vector<Reading::Record>> after(reading.records.size() + 1);
        std::size_t anchor = 0;
        for (const auto& record : kept.records) {
            const auto found = positions.find(key(kept.payload(record)));
            if (found != positions.end()) {
                anchor = found->second;
            } else {
                after[anchor].push_back(record);
            }
        }
        Reading joined;
        joined.bytes.reserve(reading.bytes.size() + kept.bytes.size());
        for (std::size_t position = 0; position <= reading.records.size(); ++position) {
            if (position > 0) {
                joined.append(reading.payload(reading.records[position - 1]));
            }
            for (const auto& record : after[position]) {
                joined.append(kept.payload(record));
            }
        }
        kept = std::move(joined);
    };
    const auto give = [&](const Reading& given) {
        for (const auto& record : given.records) {
            onPayload(given.payload(record));
        }
        return true;
    };

    bool shiftBoundaries = false;
    for (int64_t pause = 1;; pause = std::min(pause * 2, longestRetryPauseMilliseconds)) {
        const int64_t start = transport->now();
        reading.clear();
        const auto outcome = exchangeOnce(requestType, NLM_F_DUMP, requestBody, responseType,
                                          reading, start + answerTimeLimitMilliseconds, keeping);
        switch (outcome) {
        case Outcome::failed:
            return false;
        case Outcome::complete:
            return give(reading);
        case Outcome::abandoned:
            // What it read is whole and was there when it was read.
            keep();
            return give(kept);
        case Outcome::interrupted:
            break;
        }
        keep();
        // Another reading is started only where it can end within the retry time.
        const int64_t end = transport->now();
        if (end + pause + (end - start) >= retryDeadline) {
            return give(kept);
        }
        transport->pause(pause);
        // A reading skips a record only next to a boundary between its parts, and the parts of
        // one socket fall at the same records each time. Every other reading goes over a new
        // socket, whose smaller first parts move all its boundaries some tens of records away:
        // what one reading may have skipped, the next holds within a part.
        shiftBoundaries = !shiftBoundaries;
        if (shiftBoundaries) {
            transport->reopen();
        }
    }
}

bool Connection::get(uint16_t requestType, std::span<const uint8_t> requestBody,
                     uint16_t responseType, const PayloadHandler& onPayload) {
    Reading reading;
    const int64_t deadline = transport->now() + answerTimeLimitMilliseconds;
    if (exchangeOnce(requestType, 0, requestBody, responseType, reading, deadline, false) !=
        Outcome::complete) {
        return false;
    }
    for (const auto& record : reading.records) {
        onPayload(reading.payload(record));
    }
    return true;
}

Connection::Outcome Connection::exchangeOnce(uint16_t requestType, uint16_t flags,
                                             std::span<const uint8_t> requestBody,
                                             uint16_t responseType, Reading& reading,
                                             int64_t deadline, bool abandonable) {
    // Each request has a number of its own, so that nothing left of an earlier one (after a
    // time-out) is taken for an answer to this one.
    const uint32_t requestNumber = ++sequence;
    if (!transport->send(requestMessage(requestType, flags, requestNumber, requestBody))) {
        return Outcome::failed;
    }
    const bool isDump = (flags & NLM_F_DUMP) == NLM_F_DUMP;
    bool interrupted = false;
    if (abandonable) {
        deadline = std::min(deadline, retryDeadline);
    }
    while (true) {
        // A reading that may be given up is, once the retry time is up, before it reads on.
        if (abandonable && transport->now() >= retryDeadline) {
            transport->reopen();
            return Outcome::abandoned;
        }
        const auto length = transport->nextLength(deadline);
        if (!length) {
            if (abandonable && transport->now() >= retryDeadline) {
                transport->reopen();
                return Outcome::abandoned;
            }
            return Outcome::failed;
        }
        if (*length > bufferLength) {
            // A record larger than a part of a dump (an adapter with many alternative names)
            // comes whole in a datagram of its own size.
            bufferLength = aligned(*length);
            buffer = std::make_unique_for_overwrite<uint8_t[]>(bufferLength);
        }
        const auto taken = transport->take({buffer.get(), bufferLength});
        if (!taken || *taken > bufferLength) {
            return Outcome::failed; // cut short: never read in part
        }
        for (const auto& message : splitMessages({buffer.get(), *taken})) {
            if (message.sequence != requestNumber) {
                continue;
            }
            // The kernel marks the parts of a dump it could not keep consistent, because the
            // list changed between them: something may be missing or twice.
            interrupted = interrupted || (message.flags & NLM_F_DUMP_INTR) != 0;
            if (message.type == NLMSG_DONE) {
                // The end carries the dump's error, if it ended on one.
                const auto code = ByteReader(message.payload, hostOrder).readUInt32();
                if (code && *code != 0) {
                    return Outcome::failed;
                }
                return interrupted ? Outcome::interrupted : Outcome::complete;
            }
            if (message.type == NLMSG_ERROR) {
                return Outcome::failed;
            }
            if (message.type == responseType) {
                reading.append(message.payload);
            }
            if (!isDump) {
                return Outcome::complete; // a single answer
            }
        }
    }
}

namespace {

// Netlink requests are written in the host's byte order, addresses in network order.
void appendAttribute(ByteWriter& writer, uint16_t type, std::span<const uint8_t> value) {
    writer.appendUInt16(static_cast<uint16_t>(attributeHeaderLength + value.size()));
    writer.appendUInt16(type);
    writer.appendBytes(value);
    writer.padTo(aligned(writer.size()));
}

void appendHostUInt32(ByteWriter& writer, uint16_t type, uint32_t value) {
    ByteWriter number(hostOrder);
    number.appendUInt32(value);
    appendAttribute(writer, type, number.bytes());
}

void appendIPv4(ByteWriter& writer, uint16_t type, uint32_t address) {
    ByteWriter number;
    number.appendUInt32(address);
    appendAttribute(writer, type, number.bytes());
}

} // namespace

std::optional<LinkState> parseLinkState(std::span<const uint8_t> payload) {
    if (payload.size() < linkHeaderLength) {
        return std::nullopt;
    }
    // struct ifinfomsg: family, pad, type, index, flags, change.
    ByteReader header(payload, hostOrder);
    header.skip(2);
    LinkState link;
    link.hardwareType = header.readUInt16().value_or(0);
    link.interfaceIndex = static_cast<int>(header.readUInt32().value_or(0));
    link.flags = header.readUInt32().value_or(0);
    bool named = false;
    for (const auto& attribute : attributes(payload.subspan(linkHeaderLength))) {
        switch (attribute.type) {
        case IFLA_IFNAME:
            link.name = stringValue(attribute.value);
            named = true;
            break;
        case IFLA_ADDRESS:
            link.hardwareAddress.emplace(attribute.value.begin(), attribute.value.end());
            break;
        case IFLA_IFALIAS:
            link.alias = stringValue(attribute.value);
            break;
        case IFLA_OPERSTATE:
            if (attribute.value.size() == 1) {
                link.operationalState = attribute.value[0];
            }
            break;
        default:
            break;
        }
    }
    if (!named) {
        return std::nullopt;
    }
    return link;
}

namespace {

// A link is its index: a link renamed meanwhile is the same link.
std::string linkKey(std::span<const uint8_t> payload) {
    // struct ifinfomsg: family, pad, type, index ...
    return payload.size() < linkHeaderLength ? wholePayload(payload)
                                             : wholePayload(payload.subspan(4, 4));
}

// The kernel tells an IPv4 address by its adapter, its address and its prefix length. Readings
// of a changing list are joined by this key, record by record, after the look-up's window is up:
// it is taken from the bytes as they stand, without making the record, and fits in a short
// string's own room.
std::string addressKey(std::span<const uint8_t> payload) {
    if (payload.size() < addressHeaderLength || payload[0] != AF_INET) {
        return wholePayload(payload);
    }
    // struct ifaddrmsg: family, prefixlen, flags, scope, index.
    std::span<const uint8_t> local;
    std::span<const uint8_t> address;
    forEachAttribute(payload.subspan(addressHeaderLength), [&](const Attribute& attribute) {
        if (attribute.type == IFA_LOCAL) {
            local = attribute.value;
        } else if (attribute.type == IFA_ADDRESS) {
            address = attribute.value;
        }
    });
    // IFA_ADDRESS is the peer of a point-to-point link; IFA_LOCAL is the adapter's own.
    const auto own = local.size() == 4 ? local : address;
    if (own.size() != 4) {
        return wholePayload(payload);
    }
    std::string key(9, '\0');
    std::memcpy(key.data(), payload.data() + 4, 4);
    std::memcpy(key.data() + 4, own.data(), 4);
    key[8] = static_cast<char>(payload[1]);
    return key;
}

// The link records leave out their counters, which no reader here needs and which are most of
// an ordinary record (a kernel that knows no such filter sends them anyway).
void appendLinkFilter(ByteWriter& body) {
    appendHostUInt32(body, IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS);
}

std::optional<LinkState> readLink(Connection& connection, int interfaceIndex,
                                  std::optional<std::string_view> name) {
    ByteWriter body(hostOrder);
    // struct ifinfomsg: family, pad, type, index, flags, change.
    body.appendUInt8(AF_UNSPEC).appendUInt8(0).appendUInt16(0);
    body.appendUInt32(static_cast<uint32_t>(interfaceIndex)).appendUInt32(0).appendUInt32(0);
    if (name) {
        std::vector<uint8_t> text(name->begin(), name->end());
        text.push_back(0);
        appendAttribute(body, IFLA_IFNAME, text);
    }
    appendLinkFilter(body);
    std::optional<LinkState> link;
    connection.get(RTM_GETLINK, body.bytes(), RTM_NEWLINK,
                   [&](auto payload) { link = parseLinkState(payload); });
    return link;
}

} // namespace

std::optional<LinkState> readLink(Connection& connection, std::string_view name) {
    // The kernel finds a link by an alternative name too; the address list knows only the
    // primary one.
    auto link = readLink(connection, 0, name);
    if (!link || link->name != name) {
        return std::nullopt;
    }
    return link;
}

std::optional<LinkState> readLink(Connection& connection, int interfaceIndex) {
    if (interfaceIndex <= 0) {
        return std::nullopt;
    }
    auto link = readLink(connection, interfaceIndex, std::nullopt);
    if (!link || link->interfaceIndex != interfaceIndex) {
        return std::nullopt;
    }
    return link;
}

std::optional<std::vector<LinkState>> readLinks(Connection& connection) {
    ByteWriter body(hostOrder);
    // struct ifinfomsg with nothing set: every link of every family.
    body.appendZeros(linkHeaderLength);
    appendLinkFilter(body);
    std::vector<LinkState> links;
    const bool complete = connection.dump(
        RTM_GETLINK, body.bytes(), RTM_NEWLINK,
        [&](auto payload) {
            if (auto link = parseLinkState(payload)) {
                links.push_back(std::move(*link));
            }
        },
        linkKey);
    return complete ? std::optional(std::move(links)) : std::nullopt;
}

std::optional<LabelledIPv4Address> parseLabelledIPv4Address(std::span<const uint8_t> payload) {
    return parseAddress(payload);
}

std::optional<std::vector<LabelledIPv4Address>>
readLabelledIPv4Addresses(Connection& connection,
                          const std::function<bool(const LabelledIPv4Address&)>& keep) {
    std::array<uint8_t, addressHeaderLength> body{AF_INET};
    std::vector<LabelledIPv4Address> addresses;
    const bool complete = connection.dump(
        RTM_GETADDR, body, RTM_NEWADDR,
        [&](auto payload) {
            if (auto address = parseLabelledIPv4Address(payload);
                address && (!keep || keep(*address))) {
                addresses.push_back(std::move(*address));
            }
        },
        addressKey);
    return complete ? std::optional(std::move(addresses)) : std::nullopt;
}

namespace {

// The default gateways of the main IPv4 table of a route dump request with this body, those
// through `interfaceIndex` only when it is set.
std::optional<std::vector<DefaultGateway>> readDefaultGateways(Connection& connection,
                                                               std::span<const uint8_t> body,
                                                               std::optional<int> interfaceIndex) {
    std::vector<DefaultGateway> gateways;
    const bool complete = connection.dump(RTM_GETROUTE, body, RTM_NEWROUTE, [&](auto payload) {
        for (const auto& gateway : parseDefaultGateways(payload)) {
            if (!interfaceIndex || gateway.interfaceIndex == *interfaceIndex) {
                gateways.push_back(gateway);
            }
        }
    });
    return complete ? std::optional(std::move(gateways)) : std::nullopt;
}

// struct rtmsg asking for the main table's IPv4 routes: family, dst_len, src_len, tos, table,
// protocol, scope, type, flags. Without the table the kernel walks the local table too, which
// holds a route for every address of the host (20,000 with 20,000 addresses).
ByteWriter mainTableRouteRequest() {
    ByteWriter body(hostOrder);
    body.appendUInt8(AF_INET).appendZeros(3).appendUInt8(RT_TABLE_MAIN).appendZeros(3);
    body.appendUInt32(0);
    return body;
}

} // namespace

std::optional<std::vector<DefaultGateway>> readDefaultGateways(Connection& connection) {
    const auto body = mainTableRouteRequest();
    return readDefaultGateways(connection, body.bytes(), std::nullopt);
}

std::optional<std::vector<DefaultGateway>> readDefaultGateways(Connection& connection,
                                                               int interfaceIndex) {
    // The adapter as output filter: a multipath route passes when one of its next hops leaves
    // through it.
    auto body = mainTableRouteRequest();
    appendHostUInt32(body, RTA_OIF, static_cast<uint32_t>(interfaceIndex));
    return readDefaultGateways(connection, body.bytes(), interfaceIndex);
}

} // namespace profinet::netlink

namespace profinet::netlink {

std::optional<IPv4AddressEntry> parseIPv4AddressEntry(std::span<const uint8_t> payload) {
    const auto state = parseIPv4AddressState(payload);
    if (!state) {
        return std::nullopt;
    }
    IPv4AddressEntry entry;
    entry.interfaceIndex = state->interfaceIndex;
    entry.address = state->address;
    entry.prefixLength = payload[1];
    entry.flags = payload[2];
    for (const auto& attribute : attributes(payload.subspan(addressHeaderLength))) {
        if (attribute.type == IFA_FLAGS) {
            entry.flags = hostValue(attribute.value).value_or(entry.flags);
        } else if (attribute.type == IFA_CACHEINFO && attribute.value.size() >= 16) {
            entry.preferredLifetime =
                hostValue(attribute.value.subspan(0, 4)).value_or(infiniteLifetime);
            entry.validLifetime =
                hostValue(attribute.value.subspan(4, 4)).value_or(infiniteLifetime);
        }
    }
    if (entry.prefixLength > 32) {
        return std::nullopt;
    }
    return entry;
}

std::optional<std::vector<IPv4AddressEntry>> readIPv4Addresses(int interfaceIndex) {
    std::array<uint8_t, addressHeaderLength> body{AF_INET};
    std::vector<IPv4AddressEntry> entries;
    Connection connection;
    const bool complete = connection.dump(
        RTM_GETADDR, body, RTM_NEWADDR,
        [&](auto payload) {
            if (const auto entry = parseIPv4AddressEntry(payload);
                entry && entry->interfaceIndex == interfaceIndex) {
                entries.push_back(*entry);
            }
        },
        addressKey);
    return complete ? std::optional(std::move(entries)) : std::nullopt;
}

std::optional<std::vector<DefaultGateway>> readDefaultGateways(int interfaceIndex) {
    Connection connection;
    auto gateways = readDefaultGateways(connection);
    if (gateways) {
        std::erase_if(*gateways, [&](const DefaultGateway& gateway) {
            return gateway.interfaceIndex != interfaceIndex;
        });
    }
    return gateways;
}

std::vector<uint8_t> addressRequestBody(const IPv4AddressEntry& entry) {
    ByteWriter writer(hostOrder);
    // struct ifaddrmsg: family, prefixlen, flags, scope (universe), index.
    writer.appendUInt8(AF_INET).appendUInt8(entry.prefixLength).appendUInt8(0).appendUInt8(0);
    writer.appendUInt32(static_cast<uint32_t>(entry.interfaceIndex));
    appendIPv4(writer, IFA_LOCAL, entry.address);
    appendIPv4(writer, IFA_ADDRESS, entry.address);
    if (entry.prefixLength <= 30) {
        const uint32_t hostBits =
            entry.prefixLength == 0 ? 0xFFFF'FFFF : (uint32_t{1} << (32 - entry.prefixLength)) - 1;
        appendIPv4(writer, IFA_BROADCAST, entry.address | hostBits);
    }
    if (entry.isDynamic()) {
        // struct ifa_cacheinfo: preferred, valid, then two time stamps the kernel ignores here.
        ByteWriter lifetimes(hostOrder);
        lifetimes.appendUInt32(std::min(entry.preferredLifetime, entry.validLifetime))
            .appendUInt32(entry.validLifetime)
            .appendUInt32(0)
            .appendUInt32(0);
        appendAttribute(writer, IFA_CACHEINFO, lifetimes.bytes());
    }
    return writer.take();
}

std::vector<uint8_t> defaultRouteRequestBody(const DefaultGateway& route, bool forDeletion) {
    ByteWriter writer(hostOrder);
    // struct rtmsg: family, dst_len, src_len, tos, table, protocol, scope, type, flags. A
    // deletion leaves protocol, scope and type open so that only gateway, adapter and metric
    // select the route.
    writer.appendUInt8(AF_INET).appendUInt8(0).appendUInt8(0).appendUInt8(0);
    writer.appendUInt8(RT_TABLE_MAIN);
    writer.appendUInt8(forDeletion ? RTPROT_UNSPEC : RTPROT_STATIC);
    writer.appendUInt8(forDeletion ? RT_SCOPE_NOWHERE : RT_SCOPE_UNIVERSE);
    writer.appendUInt8(forDeletion ? RTN_UNSPEC : RTN_UNICAST);
    writer.appendUInt32(0);
    appendIPv4(writer, RTA_GATEWAY, route.gateway);
    appendHostUInt32(writer, RTA_OIF, static_cast<uint32_t>(route.interfaceIndex));
    appendHostUInt32(writer, RTA_PRIORITY, route.metric);
    return writer.take();
}

int change(uint16_t requestType, uint16_t flags, std::span<const uint8_t> requestBody) {
    RoutingSocket socket;
    if (const int error =
            sendRequest(socket, requestType, static_cast<uint16_t>(NLM_F_ACK | flags), requestBody);
        error != 0) {
        return error;
    }
    std::vector<uint8_t> buffer(8192);
    while (true) {
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof sender;
        const auto length = ::recvfrom(socket.descriptor, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length < 0) {
            return errno;
        }
        if (sender.nl_pid != 0) {
            continue;
        }
        for (const auto& message : splitMessages(
                 std::span<const uint8_t>(buffer).first(static_cast<std::size_t>(length)))) {
            if (message.sequence != requestSequence || message.type != NLMSG_ERROR) {
                continue;
            }
            // struct nlmsgerr: a negative errno, 0 for the acknowledgement.
            const auto code = ByteReader(message.payload, hostOrder).readUInt32();
            if (!code) {
                return EPROTO;
            }
            return -static_cast<int32_t>(*code);
        }
    }
}

int addIPv4Address(const IPv4AddressEntry& entry) {
    return change(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE, addressRequestBody(entry));
}

int deleteIPv4Address(const IPv4AddressEntry& entry) {
    return change(RTM_DELADDR, 0, addressRequestBody(entry));
}

int addDefaultRoute(const DefaultGateway& route) {
    return change(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, defaultRouteRequestBody(route, false));
}

int deleteDefaultRoute(const DefaultGateway& route) {
    return change(RTM_DELROUTE, 0, defaultRouteRequestBody(route, true));
}

} // namespace profinet::netlink
