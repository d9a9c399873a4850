#pragma once

#include <tl/expected.hpp>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// Which adapters the service's DHCP client manages. While that client runs the adapter's IPv4
// method is DHCP, whether a lease has come or not (a plant network often has no DHCP server).
// The service says so itself: when it starts a client it leaves a record naming the adapter, its
// network namespace and the client's pid, in a directory of root's that every user may read, and
// removes it when it ends the client. The record is trusted only when root wrote it and no one
// else may change it, holds for the namespace it names alone, and only while its pid runs. So no
// other user's process, no client of another namespace and no option of /proc (hidepid) changes
// the answer, and the service and the unprivileged application read the same.
namespace profinet {

/// The name of the service's DHCP client script.
inline constexpr std::string_view dhcpClientScriptName = "vantorel-dhcp-script";

/// The directory of the records unless told otherwise: in the service's runtime directory, on a
/// tmpfs (a record must not outlive a reboot: pids are reused), compiled in, so that the
/// application finds it without the service's environment.
inline constexpr std::string_view standardDHCPClientRecordDirectory = "/run/vantorel/dhcp-clients";

/// A network namespace, as the kernel tells them apart: the device and inode of its nsfs file.
struct NetworkNamespaceIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const NetworkNamespaceIdentity&) const = default;
};

/// The network namespace of the calling thread (which may differ from the process's); none
/// when /proc cannot tell it.
std::optional<NetworkNamespaceIdentity> currentNetworkNamespace();

/// What the service records of one client it started.
struct DHCPClientRecord {
    std::string adapterName;
    NetworkNamespaceIdentity networkNamespace;
    pid_t pid = 0;
    bool operator==(const DHCPClientRecord&) const = default;
};

/// The records of one directory, trusted when `writer` (root for the service's) owns them and
/// their directory and no one else may write either.
class DHCPClientRecords {
public:
    explicit DHCPClientRecords(std::filesystem::path directory = standardDirectory(),
                               uid_t writer = 0);

    /// Where the library looks by default: `standardDHCPClientRecordDirectory`, or what a test
    /// program chose with `useStandardDirectory`.
    static std::filesystem::path standardDirectory();
    /// For test programs, before any thread starts: records go to and come from `directory`
    /// instead, so that tests neither read nor write the machine's records.
    static void useStandardDirectory(std::filesystem::path directory);

    /// The adapters of the calling thread's network namespace with a trusted record whose client
    /// runs; `onlyAdapter`, when given, limits the answer to that adapter.
    std::set<std::string, std::less<>> adaptersWithClient(std::string_view onlyAdapter = {}) const;

    /// Leaves the record, readable by everyone and writable by its owner alone, in one step
    /// (a reader sees the old record or the new, never a part). Fails with a text saying why.
    tl::expected<void, std::string> write(const DHCPClientRecord& record) const;
    /// Removes the record of the adapter in that namespace, if there is one.
    void remove(std::string_view adapterName,
                const NetworkNamespaceIdentity& networkNamespace) const;

    /// The file of that adapter's record in that namespace.
    std::filesystem::path file(std::string_view adapterName,
                               const NetworkNamespaceIdentity& networkNamespace) const;

    /// A record's text, and the record a text holds (none unless it is one, whole).
    static std::string text(const DHCPClientRecord& record);
    static std::optional<DHCPClientRecord> fromText(std::string_view text);

private:
    std::filesystem::path directory_;
    uid_t writer_;
};

/// The adapters, of the calling thread's network namespace, that a running client of the
/// service manages, by the service's records in the standard directory; `onlyAdapter`, when
/// given, limits the answer to that adapter.
std::set<std::string, std::less<>> adaptersWithServiceDHCPClient(std::string_view onlyAdapter = {});

} // namespace profinet
