/*
 * Reads a Unix socket peer's ids from the kernel and tests them against a policy. The group name
 * is looked up once, when the policy is built from it, so a check compares numbers alone. A failed
 * read returns error text instead of partial credentials.
 */
#include "listener/VantorelPeerCheck.hpp"

#include <grp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace profinet {

tl::expected<VantorelPeerCredentials, std::string> peerCredentials(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return tl::unexpected(std::string("SO_PEERCRED: ") + std::strerror(errno));
    }
    VantorelPeerCredentials peer{credentials.pid, credentials.uid, credentials.gid, {}};
    // The kernel answers ERANGE with the length it needs when the buffer is too small.
    std::vector<gid_t> groups(64);
    // Four tries at most, so the loop ends even if each answer asks for more room.
    for (int attempt = 0; attempt < 4; ++attempt) {
        socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            peer.groups = std::move(groups);
            return peer;
        }
        if (errno != ERANGE) {
            return tl::unexpected(std::string("SO_PEERGROUPS: ") + std::strerror(errno));
        }
        // With four-byte ids, an answer of 400 bytes gives 101 entries, one to spare.
        groups.resize(bytes / sizeof(gid_t) + 1);
    }
    return tl::unexpected(std::string("SO_PEERGROUPS: the group list keeps growing"));
}

bool VantorelPeerPolicy::allows(const VantorelPeerCredentials& peer) const {
    if (peer.uid == 0 || allowedUsers.contains(peer.uid)) {
        return true;
    }
    // Without a group, only root and the listed users pass.
    if (!allowedGroup) {
        return false;
    }
    return peer.gid == *allowedGroup ||
           std::find(peer.groups.begin(), peer.groups.end(), *allowedGroup) != peer.groups.end();
}

std::optional<gid_t> groupID(const std::string& groupName) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown name can return 0 with `found` left null, so both are tested; a failed lookup
    // also ends as none.
    if (getgrnam_r(groupName.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    return found->gr_gid;
}

VantorelPeerPolicy VantorelPeerPolicy::forGroup(const std::string& groupName,
                                                std::set<uid_t> users) {
    return VantorelPeerPolicy{groupID(groupName), std::move(users)};
}

} // namespace profinet
