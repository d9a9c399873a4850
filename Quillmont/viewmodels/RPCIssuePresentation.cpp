/*
 * Maps an RPC error category to the title, symbol and colour name used to display it, with one
 * shared fallback for categories without a look of their own.
 */
#include "viewmodels/RPCIssuePresentation.hpp"

namespace quillmont {

RPCIssuePresentation rpcIssuePresentation(profinet::ProfinetRPCErrorCategory category) {
    using Category = profinet::ProfinetRPCErrorCategory;
    switch (category) {
    case Category::configuration:
        return {"Gerätedaten unvollständig", "gearshape.badge.questionmark", "orange"};
    case Category::permission:
        return {"Zugriff blockiert", "lock.trianglebadge.exclamationmark", "red"};
    case Category::unreachable:
        return {"Gerät nicht erreichbar", "network.slash", "purple"};
    case Category::unsupported:
        return {"Datensatz nicht unterstützt", "nosign", "orange"};
    case Category::invalidResponse:
        return {"Ungültige Geräteantwort", "exclamationmark.bubble", "red"};
    case Category::localIO:
        return {"Lokaler Netzwerkfehler", "cable.connector.slash", "red"};
    case Category::cancelled:
        return {"Lesevorgang abgebrochen", "xmark.circle", "orange"};
    // Leaves the switch for the fallback below, which also catches values outside the enumerators.
    // Without a default label, compilers can warn about a category added later.
    case Category::unknown:
        break;
    }
    return {"Unbekannter RPC-Fehler", "questionmark.circle", "red"};
}

} // namespace quillmont
