#include "engine/ProfinetDCPResponseMatcher.hpp"

#include "codec/ProfinetDCPParser.hpp"
#include "text/Text.hpp"

namespace profinet {

ProfinetDCPResponseMatcher::ProfinetDCPResponseMatcher(uint32_t transactionID,
                                                       std::string_view responderMAC,
                                                       uint8_t requestServiceID)
    : xid(transactionID), serviceID(requestServiceID) {
    // The request goes to the bytes the frame builders read from the text, leading zeros
    // optional; the answer's sender is read back as two digits per byte. Comparing the texts
    // as written would leave a short spelling's answer, and its applied write, unmatched.
    const auto bytes = ProfinetDCPParser::macBytes(responderMAC);
    sourceMAC = bytes ? ProfinetDCPParser::macText(*bytes) : text::asciiLowercased(responderMAC);
}

} // namespace profinet
