/*
 * Gives a cancelled operation its displayed text, looked up at each call.
 */
#include "runtime/Cancelled.hpp"

#include "text/L10n.hpp"

namespace profinet::runtime {

std::string Cancelled::errorDescription() const {
    return L10n::string("The operation was cancelled.");
}

} // namespace profinet::runtime
