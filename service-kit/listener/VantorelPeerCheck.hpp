#pragma once

#include <tl/expected.hpp>

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace profinet {

/// Who is at the other end of a Unix socket, as the kernel recorded it when the peer connected
/// (SO_PEERCRED) and its supplementary groups (SO_PEERGROUPS): nothing the peer can forge, and
/// nothing that changes if its pid is reused later.
struct VantorelPeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;

    bool operator==(const VantorelPeerCredentials&) const = default;
};

/// The credentials of the peer of a connected Unix socket; the system's error text otherwise.
tl::expected<VantorelPeerCredentials, std::string> peerCredentials(int socket);

/// Which peers the service serves: root, members of the group (primary or supplementary), and
/// the users named explicitly (for tests and development; empty in the installed unit).
struct VantorelPeerPolicy {
    /// The group whose members may use the service; none when the group does not exist.
    std::optional<gid_t> allowedGroup;
    std::set<uid_t> allowedUsers;

    bool allows(const VantorelPeerCredentials& peer) const;

    /// The policy with the named group resolved (absent when the system has no such group).
    static VantorelPeerPolicy forGroup(const std::string& groupName, std::set<uid_t> users = {});
};

/// The group id of a group name; none when it does not exist.
std::optional<gid_t> groupID(const std::string& groupName);

} // namespace profinet
