#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The few rtnetlink (NETLINK_ROUTE) requests the adapter list needs: links, default
// gateways and IPv4 addresses with their lifetimes. Every message is read with bounds checks; a
// message that does not fit is skipped, never trusted.
namespace profinet::netlink {

/// One message of a netlink datagram: its header fields and the bytes after the header.
struct Message {
    uint16_t type = 0;
    uint16_t flags = 0;
    uint32_t sequence = 0;
    std::span<const uint8_t> payload;
};

/// The messages of one datagram in order; the walk stops at the first header that does not fit.
std::vector<Message> splitMessages(std::span<const uint8_t> datagram);

/// One gateway of a default IPv4 route of the main table. Addresses have their first octet
/// most significant.
struct DefaultGateway {
    int interfaceIndex = 0;
    uint32_t gateway = 0;
    uint32_t metric = 0;
    bool operator==(const DefaultGateway&) const = default;
};

/// The gateways of one RTM_NEWROUTE payload: none unless it is a unicast IPv4 default route of
/// the main table through a gateway, several for a multipath route.
std::vector<DefaultGateway> parseDefaultGateways(std::span<const uint8_t> payload);

/// One IPv4 address of an adapter and whether it is dynamic (a finite valid lifetime, as a
/// DHCP client sets it) rather than permanent.
struct IPv4AddressState {
    int interfaceIndex = 0;
    uint32_t address = 0;
    bool isDynamic = false;
    bool operator==(const IPv4AddressState&) const = default;
};

/// The address of one RTM_NEWADDR payload; nothing unless it is a well-formed IPv4 address.
std::optional<IPv4AddressState> parseIPv4AddressState(std::span<const uint8_t> payload);

/// One IPv4 address as the kernel's address list (getifaddrs) shows it: with its prefix length
/// and the label it is listed under.
struct LabelledIPv4Address {
    IPv4AddressState state;
    uint8_t prefixLength = 0;
    /// IFA_LABEL; the kernel gives every IPv4 address one, by default its adapter's name.
    std::optional<std::string> label;
    bool operator==(const LabelledIPv4Address&) const = default;
};

/// The address of one RTM_NEWADDR payload with prefix length and label.
std::optional<LabelledIPv4Address> parseLabelledIPv4Address(std::span<const uint8_t> payload);

using PayloadHandler = std::function<void(std::span<const uint8_t>)>;

/// What makes two records of a dump the same record (an address by adapter, address and prefix
/// length); an empty function takes the whole payload.
using PayloadKey = std::function<std::string(std::span<const uint8_t>)>;

/// Where a connection's requests go, where their answers come from and how its time passes: the
/// kernel's routing socket and the monotonic clock, or a stand-in that plays the kernel.
class Transport {
public:
    virtual ~Transport() = default;
    /// Sends one request message; false unless it went whole.
    virtual bool send(std::span<const uint8_t> message) = 0;
    /// The length of the kernel's next datagram, once there is one, leaving it queued; nothing
    /// on failure or when none has come by `deadline` (milliseconds of `now`).
    virtual std::optional<std::size_t> nextLength(int64_t deadline) = 0;
    /// Takes the next datagram into `buffer`; its whole length (beyond the buffer's when what did
    /// not fit was lost), nothing on failure.
    virtual std::optional<std::size_t> take(std::span<uint8_t> buffer) = 0;
    /// Goes on over a new socket: the rest of an answer left unread is dropped, so that the next
    /// request is answered at once (the kernel refuses a dump while another runs on a socket),
    /// and the kernel cuts the first parts of the next dump smaller, having seen no read yet.
    virtual void reopen() = 0;
    /// Milliseconds of a monotonic clock.
    virtual int64_t now() = 0;
    /// Waits this many milliseconds.
    virtual void pause(int64_t milliseconds) = 0;
};

/// The routing socket of the calling thread's network namespace, with the monotonic clock; a
/// socket that cannot be opened fails every request.
std::unique_ptr<Transport> kernelTransport();

/// One socket for a few requests in a row, to the kernel of the calling thread's network
/// namespace, with one receive buffer that grows to the largest datagram. It keeps nothing of
/// what it read between requests.
class Connection {
public:
    /// How long requests are tried again: an adapter list may take some 2 s, and its last
    /// readings need room within them; a look-up, which a device command waits for, far less.
    static constexpr std::chrono::milliseconds listRetryTime{1500};
    static constexpr std::chrono::milliseconds lookUpRetryTime{250};

    /// Opens the socket, asking for strict checking of requests where the kernel offers it (then
    /// the filters a dump request carries are applied by the kernel; without it they are
    /// ignored, and readers filter again whatever they get). A request whose answer is not there
    /// within 2 s fails. Requests are tried again only within `retryTime` of the opening.
    explicit Connection(std::chrono::milliseconds retryTime = listRetryTime,
                        std::unique_ptr<Transport> transport = kernelTransport());
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Runs one dump request and hands every answer payload of type `responseType` to
    /// `onPayload`, once the records to give are known; false when the dump fails or times out.
    /// A dump the kernel marks interrupted by a change is read again, after a short pause, while
    /// the retry time lasts; a reading is started only where it can end within it, and one still
    /// under way when it is up is given up. The first reading always runs to its end.
    ///
    /// Where no reading ended uninterrupted, what is given is every record of the readings made
    /// (the last one given up included, as far as it came), each once by `keyOf` in its latest
    /// form, in the order of the latest reading. The kernel resumes a dump by position, so
    /// records that go ahead of the position between two parts make a reading skip as many
    /// records next to that part boundary; records that come make it list some twice. Every
    /// other reading goes over a new socket, whose part boundaries lie some tens of records (a
    /// page's worth) away from the other socket's. A record that stayed through the call is
    /// therefore missing from what is given only where the readings made cover it from one
    /// socket alone: where one reading was made (the first runs to its end however long it
    /// takes, and fills the retry time where it takes longer than half of it), where the other
    /// socket's reading was given up before it came to the record, or where more records went
    /// between two parts than lie between the two sockets' boundaries. A record removed during
    /// the call may still be listed; none is listed that was not there at some time during the
    /// call. A reading the kernel did not mark may still lack a record at a part boundary (a
    /// change between its last parts that it did not count); nothing here can tell.
    bool dump(uint16_t requestType, std::span<const uint8_t> requestBody, uint16_t responseType,
              const PayloadHandler& onPayload, const PayloadKey& keyOf = {});

    /// Runs one request the kernel answers with a single message of any size and hands its
    /// payload to `onPayload` when it has type `responseType`; false on an error answer or
    /// time-out.
    bool get(uint16_t requestType, std::span<const uint8_t> requestBody, uint16_t responseType,
             const PayloadHandler& onPayload);

    /// Pauses before a reader whose requests disagree reads them again, a little longer each
    /// time; false, at once, when the retry time would be up by then.
    bool pauseToRetry();

private:
    enum class Outcome { complete, failed, interrupted, abandoned };
    struct Reading;

    Outcome exchangeOnce(uint16_t requestType, uint16_t flags, std::span<const uint8_t> requestBody,
                         uint16_t responseType, Reading& reading, int64_t deadline,
                         bool abandonable);

    std::unique_ptr<Transport> transport;
    int64_t retryDeadline = 0;
    int64_t readerRetryPause = 1;
    uint32_t sequence = 0;
    std::size_t bufferLength = 0;
    std::unique_ptr<uint8_t[]> buffer;
};

/// What RTM_NEWLINK says about one adapter.
struct LinkState {
    int interfaceIndex = 0;
    std::string name;
    /// The ARPHRD_* link type.
    uint16_t hardwareType = 0;
    /// The IFF_* flags as the address list shows them.
    uint32_t flags = 0;
    /// IFLA_ADDRESS; nothing for a link without a hardware address.
    std::optional<std::vector<uint8_t>> hardwareAddress;
    /// The user's description (IFLA_IFALIAS), untrimmed.
    std::optional<std::string> alias;
    /// RFC 2863 operational state (IF_OPER_*), already `down` for an adapter that is not up.
    std::optional<uint8_t> operationalState;
    bool operator==(const LinkState&) const = default;
};

/// The link of one RTM_NEWLINK payload; nothing unless it has a header and a name.
std::optional<LinkState> parseLinkState(std::span<const uint8_t> payload);

/// The link the kernel knows under this name (its primary name: an alternative name answers
/// nothing); nothing when there is none or the request fails.
std::optional<LinkState> readLink(Connection& connection, std::string_view name);

/// The link with this index; nothing when there is none or the request fails.
std::optional<LinkState> readLink(Connection& connection, int interfaceIndex);

/// Every link of the namespace in the kernel's order; nothing when the dump fails. A link whose
/// record does not fit in a part of the dump may be missing; `readLink` by index reads it.
std::optional<std::vector<LinkState>> readLinks(Connection& connection);

/// Every IPv4 address of the namespace, labelled, on an open connection, or those `keep` keeps;
/// nothing when the dump fails.
std::optional<std::vector<LabelledIPv4Address>>
readLabelledIPv4Addresses(Connection& connection,
                          const std::function<bool(const LabelledIPv4Address&)>& keep = {});

/// The default gateways of the main IPv4 table that leave through one adapter, on an open
/// connection (the kernel leaves out other adapters' routes where it can); nothing when the
/// dump fails.
std::optional<std::vector<DefaultGateway>> readDefaultGateways(Connection& connection,
                                                               int interfaceIndex);

/// Every default gateway of the main IPv4 table, on an open connection; nothing when the dump
/// fails.
std::optional<std::vector<DefaultGateway>> readDefaultGateways(Connection& connection);

/// The lifetime of a permanent address.
inline constexpr uint32_t infiniteLifetime = 0xFFFFFFFF;

/// One IPv4 address of an adapter as the kernel keeps it, with what it takes to put it back.
struct IPv4AddressEntry {
    int interfaceIndex = 0;
    uint32_t address = 0;
    uint8_t prefixLength = 0;
    /// IFA_F_* flags (IFA_F_SECONDARY for a further address of a subnet the adapter has).
    uint32_t flags = 0;
    /// Seconds; `infiniteLifetime` for a permanent address.
    uint32_t validLifetime = infiniteLifetime;
    uint32_t preferredLifetime = infiniteLifetime;
    bool isDynamic() const { return validLifetime != infiniteLifetime; }
    bool operator==(const IPv4AddressEntry&) const = default;
};

/// The address of one RTM_NEWADDR payload with prefix, flags and lifetimes.
std::optional<IPv4AddressEntry> parseIPv4AddressEntry(std::span<const uint8_t> payload);

/// The IPv4 addresses of one adapter in the kernel's order (its primary first); nothing when
/// the dump fails.
std::optional<std::vector<IPv4AddressEntry>> readIPv4Addresses(int interfaceIndex);

/// The default routes of the main table that leave through one adapter; nothing on failure.
std::optional<std::vector<DefaultGateway>> readDefaultGateways(int interfaceIndex);

/// The RTM_NEWADDR/RTM_DELADDR body of an address: local address, broadcast for prefixes up to
/// /30, and the lifetimes when the address is not permanent.
std::vector<uint8_t> addressRequestBody(const IPv4AddressEntry& entry);

/// The RTM_NEWROUTE/RTM_DELROUTE body of a default route of the main table through a gateway
/// on one adapter with a metric.
std::vector<uint8_t> defaultRouteRequestBody(const DefaultGateway& route, bool forDeletion);

/// Sends one change request to the kernel of the calling thread's network namespace and waits
/// for its acknowledgement: 0 on success, else the errno the kernel answered.
int change(uint16_t requestType, uint16_t flags, std::span<const uint8_t> requestBody);

/// Adds an address (an existing one with the same address and prefix gets the new lifetimes);
/// 0 or an errno.
int addIPv4Address(const IPv4AddressEntry& entry);
/// Deletes an address; 0 or an errno.
int deleteIPv4Address(const IPv4AddressEntry& entry);
/// Adds a default route; fails with EEXIST where a default route of the same metric exists, so
/// another adapter's route is never replaced. 0 or an errno.
int addDefaultRoute(const DefaultGateway& route);
/// Deletes the default route through this gateway, adapter and metric; 0 or an errno.
int deleteDefaultRoute(const DefaultGateway& route);

} // namespace profinet::netlink
