#pragma once

#include "platform/linux/FileDescriptor.hpp"

#include <tl/expected.hpp>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Which adapters the service's DHCP client manages. While that client runs the adapter's IPv4
// method is DHCP, whether a lease has come or not (a plant network often has no DHCP server).
// The service says so itself: when it starts a client it leaves a record naming the adapter, its
// network namespace, the client's pid and the client's start, in a directory of root's that every
// user may read, and removes it when the client ends. The record is trusted only when root wrote
// it and no one else may change it or any directory on its way from /run, holds for the
// namespace it names alone, and only while that very process runs. So no other user's process,
// no client of another namespace and no option of /proc (hidepid) changes the answer, and the
// service and the unprivileged application read the same.
namespace profinet {

/// The name of the service's DHCP client script.
inline constexpr std::string_view dhcpClientScriptName = "vantorel-dhcp-script";

/// Where the records lie unless told otherwise: in the service's runtime directory, on a tmpfs
/// (a record must not outlive a reboot: pids are reused), compiled in, so that the application
/// finds it without the service's environment. Every directory from the base down is checked.
inline constexpr std::string_view standardDHCPClientRecordBase = "/run";
inline constexpr std::string_view standardDHCPClientRecordDirectory = "vantorel/dhcp-clients";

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
    /// When the client started (`processStartTime`), so that a later process of its pid is not
    /// taken for it; none in a record written before records carried it.
    std::optional<uint64_t> startTime;
    bool operator==(const DHCPClientRecord&) const = default;
};

/// The records of one directory, trusted when `writer` (root for the service's) owns them and
/// every directory from the base down to theirs, and no one else may write any of them.
class DHCPClientRecords {
public:
    /// The standard place (`standardDirectory`), written by root.
    DHCPClientRecords();
    /// The records in `directory` below `base` (a relative path); the directories above `base`
    /// are not looked at.
    DHCPClientRecords(std::filesystem::path base, std::filesystem::path directory, uid_t writer);

    /// For test programs, before any thread starts: records go to and come from `directory`
    /// below `base` instead, so that tests neither read nor write the machine's records.
    static void useStandardDirectory(std::filesystem::path base, std::filesystem::path directory);
    /// Where the records of the standard place lie, whole.
    static std::filesystem::path standardDirectory();

    /// The adapters of the calling thread's network namespace with a trusted record whose client
    /// runs; `onlyAdapter`, when given, limits the answer to that adapter.
    std::set<std::string, std::less<>> adaptersWithClient(std::string_view onlyAdapter = {}) const;
    /// Every trusted record, of every namespace, whether its client runs or not.
    std::vector<DHCPClientRecord> all() const;

    /// Makes every directory from the base down that is missing, 0755 and the writer's whatever
    /// the umask, and mends the mode of those that are the writer's; refuses a link, a directory
    /// of someone else's and a base others may write. The open directory of the records, or a
    /// text saying why not.
    tl::expected<FileDescriptor, std::string> prepare() const;
    /// The open directory of the records when it and every directory above it up to the base is
    /// trusted; none otherwise.
    std::optional<FileDescriptor> openDirectory() const;

    /// Leaves the record, readable by everyone and writable by its owner alone, in one step
    /// (a reader sees the old record or the new, never a part), in a directory `prepare` made
    /// safe. Fails with a text saying why.
    tl::expected<void, std::string> write(const DHCPClientRecord& record) const;
    /// Removes the record of the adapter in that namespace, if there is one.
    void remove(std::string_view adapterName,
                const NetworkNamespaceIdentity& networkNamespace) const;
    /// Removes the record of its adapter and namespace only while it is this very record, not
    /// one written since; whether it removed it.
    bool removeIfUnchanged(const DHCPClientRecord& record) const;

    /// The directory of the records, whole.
    std::filesystem::path directory() const { return base_ / directory_; }
    /// The file of that adapter's record in that namespace.
    std::filesystem::path file(std::string_view adapterName,
                               const NetworkNamespaceIdentity& networkNamespace) const;

    /// A record's text, and the record a text holds (none unless it is one, whole).
    static std::string text(const DHCPClientRecord& record);
    static std::optional<DHCPClientRecord> fromText(std::string_view text);

    /// Whether the record's client runs: that very process, not an ended one (a zombie too) nor
    /// a later one given its pid.
    static bool clientRuns(const DHCPClientRecord& record);

private:
    std::filesystem::path base_;
    std::filesystem::path directory_;
    uid_t writer_;
};

/// The adapters, of the calling thread's network namespace, that a running client of the
/// service manages, by the service's records in the standard directory; `onlyAdapter`, when
/// given, limits the answer to that adapter.
std::set<std::string, std::less<>> adaptersWithServiceDHCPClient(std::string_view onlyAdapter = {});

} // namespace profinet
