#pragma once

#include <string_view>

namespace profinet::VantorelLog {

/// Writes one line to the service's log (stderr, the journal under systemd), prefixed with the
/// service's name, in one write, so that lines of concurrent writers never interleave.
void line(std::string_view text);

} // namespace profinet::VantorelLog
