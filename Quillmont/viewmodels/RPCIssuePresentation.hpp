#pragma once

#include "rpc/ProfinetRPCIssue.hpp"

#include <QString>

namespace quillmont {

/// How an RPC problem of one category looks: its German title, its system symbol and the
/// theme's named colour.
struct RPCIssuePresentation {
    QString title;
    QString symbol;
    QString color;
    bool operator==(const RPCIssuePresentation&) const = default;
};

RPCIssuePresentation rpcIssuePresentation(profinet::ProfinetRPCErrorCategory category);

} // namespace quillmont
