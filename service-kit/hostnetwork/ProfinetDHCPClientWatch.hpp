#pragma once

#include "platform/linux/DHCPClientRecords.hpp"

#include <functional>
#include <string_view>
#include <thread>

namespace profinet {

/// While the service runs, the record of each DHCP client is removed as soon as the client ends,
/// however it ends (stopped, crashed, killed from outside, with or without systemd), before its
/// pid can name another process: a thread of its own holds a pidfd of every recorded client and
/// wakes when one ends or a record is written. At the start it makes the records' directories
/// safe (`DHCPClientRecords::prepare`) and removes the records of clients that ended meanwhile,
/// and takes up those whose clients still run (a restarted service's).
class ProfinetDHCPClientWatch {
public:
    using Log = std::function<void(std::string_view line)>;

    explicit ProfinetDHCPClientWatch(DHCPClientRecords records = {}, Log log = {});
    /// Ends the watch; the records stay as they are.
    ~ProfinetDHCPClientWatch();
    ProfinetDHCPClientWatch(const ProfinetDHCPClientWatch&) = delete;
    ProfinetDHCPClientWatch& operator=(const ProfinetDHCPClientWatch&) = delete;

private:
    void run();

    DHCPClientRecords records_;
    Log log_;
    FileDescriptor stopEvent_;
    std::thread thread_;
};

} // namespace profinet
