#pragma once

#include <string_view>

namespace profinet {

/// True for a name the kernel accepts for a network interface (1 to 15 bytes, no "/", ":" or
/// white space, not "." or "..") that also cannot be read as an option by a command-line tool
/// (no leading "-"). Only such names are ever passed to a tool or a netlink request.
bool isSafeInterfaceName(std::string_view name);

} // namespace profinet
