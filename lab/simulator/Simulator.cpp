/*
 * Turns received Ethernet frames into the answers the plant's devices would give, without doing
 * any I/O or reading a clock itself. receive() sorts a frame by EtherType and passes DCP, ARP and
 * IPv4 to a handler, which picks the devices that hear it and puts their answers in one
 * time-ordered queue. due() takes out what is ready, and the same queue carries the repeating LLDP
 * rounds, so the caller has to keep calling due() by the time nextDeadline() gives. Devices are
 * known by their index in devices_, which the MAC lookup, the LLDP rounds and the RPC responder
 * share. Handlers raise stateChanged_, which takeStateChange() reads and clears.
 */
#include "Simulator.hpp"

#include <algorithm>

namespace profinet::lab {

namespace {

// Packs the address into one integer, first byte highest, so it can serve as a hash map key:
// 02:00:00:00:01:0a becomes 0x02000000010a.
uint64_t macKey(const MAC& mac) {
    uint64_t key = 0;
    for (auto byte : mac)
        key = key << 8 | byte;
    return key;
}

std::string blockName(uint8_t option, uint8_t suboption) {
    return std::to_string(option) + "/" + std::to_string(suboption);
}

std::string serviceName(uint8_t serviceID) {
    switch (serviceID) {
    case dcpGetService:
        return "get";
    case dcpSetService:
        return "set";
    case dcpIdentifyService:
        return "identify";
    case dcpHelloService:
        return "hello";
    // An unknown service keeps its number, so it can still be told apart in the frame log.
    default:
        return "service-" + std::to_string(serviceID);
    }
}

// IEC 61158-6-10: a ResponseDelayFactor above 1 spreads the Identify responses over
// factor × 10 ms; each device waits 10 ms × (a number from its MAC, here the last two bytes,
// modulo the factor). Factors 0 and 1 ask for an answer without delay.
std::chrono::milliseconds identifyDelay(const MAC& mac, uint16_t factor) {
    if (factor <= 1)
        return std::chrono::milliseconds(0);
    // The bytes are widened to int before the shift, so nothing is lost. A MAC ending in 01:0a
    // gives 266; with factor 100 that leaves 66, a delay of 660 ms.
    auto number = static_cast<unsigned>(mac[4] << 8 | mac[5]);
    return std::chrono::milliseconds(10 * (number % factor));
}

std::string textOf(std::span<const uint8_t> bytes) {
    // Some tools send the name with a terminating zero; the device keeps the name only.
    while (!bytes.empty() && bytes.back() == 0)
        bytes = bytes.first(bytes.size() - 1);
    // Zeros inside the name stay, only those at the end go. Input that is empty or all zeros gives
    // an empty name.
    return {bytes.begin(), bytes.end()};
}

} // namespace

Simulator::Simulator(PlantDescription plant, Clock::time_point start) : plant_(std::move(plant)) {
    devices_.reserve(plant_.devices.size());
    for (const auto& description : plant_.devices) {
        // The index is taken before the device is added, so it is the one the new device is about
        // to get; swapping these two lines would shift every entry by one. Several devices may
        // share a DCP MAC, hence a list for each key.
        devicesByDCPMAC_[macKey(description.dcpMAC)].push_back(devices_.size());
        devices_.emplace_back(description);
    }
    // Built only once devices_ is full, as the responder is given the whole list and is later
    // called with indexes into it.
    rpc_.emplace(devices_);
    // The first LLDP round of all devices is spread over at most a second, so a plant of
    // hundreds of devices does not send one burst, and a test sees LLDP soon after start.
    auto spread = std::min<Clock::duration>(plant_.lldpInterval, std::chrono::seconds(1));
    for (size_t index = 0; index < devices_.size(); ++index) {
        const auto& description = devices_[index].description();
        if (!description.sendsLLDP || description.faults.silent || description.ports.empty())
            continue;
        // Multiplying before dividing keeps the fraction. With four devices and a spread of one
        // second the offsets are 0, 250, 500 and 750 ms, each after the fixed 100 ms. Devices
        // skipped above still use up their slot.
        auto offset = spread * static_cast<long>(index) / static_cast<long>(devices_.size());
        // The empty frame with an index marks an LLDP round; due() builds the real frames when the
        // time comes and schedules the next round itself.
        schedule(start + std::chrono::milliseconds(100) + offset, {}, index);
    }
}

void Simulator::schedule(Clock::time_point when, std::vector<uint8_t> frame,
                         std::optional<size_t> lldpRound) {
    // The queue alone gives no order among equal times. The rising sequence number breaks the tie,
    // so frames due at the same moment leave in the order they were scheduled.
    pending_.push({when, sequence_++, std::move(frame), lldpRound});
}

bool Simulator::hears(const SimulatedDevice& device, const EthernetFrame& ethernet) const {
    const auto& vlan = device.description().vlan;
    auto vlanID = ethernet.vlanID();
    if (vlan.kind == VLANBehaviour::Kind::vlan)
        return vlanID == vlan.vlanID;
    // Untagged and priority-tagged devices take untagged and priority-tagged (VID 0) frames.
    return !vlanID || *vlanID == 0;
}

// Answers are not returned but queued for due(); the return value is only the log entry. The
// fields present depend on how far the frame could be parsed.
nlohmann::json Simulator::receive(std::span<const uint8_t> frame, Clock::time_point now) {
    nlohmann::json log;
    auto ethernet = parseEthernet(frame);
    if (!ethernet) {
        log["kind"] = "runt";
        return log;
    }
    log["source"] = formatMAC(ethernet->source);
    log["destination"] = formatMAC(ethernet->destination);
    if (ethernet->tagControl) {
        log["vlan"] = *ethernet->vlanID();
        // The priority is the top three bits of the tag: 0xA064 >> 13 gives 5.
        log["priority"] = *ethernet->tagControl >> 13;
    }
    log["length"] = frame.size();
    switch (ethernet->etherType) {
    case profinetEtherType:
        log["kind"] = "dcp";
        handleDCP(*ethernet, now, log);
        break;
    case arpEtherType:
        log["kind"] = "arp";
        handleARP(*ethernet, now);
        break;
    case lldpEtherType:
        // LLDP from others is logged but gets no answer; the devices send theirs on schedule.
        log["kind"] = "lldp";
        break;
    case ipv4EtherType:
        handleIPv4(*ethernet, now, log);
        break;
    default:
        log["kind"] = "other";
        log["etherType"] = ethernet->etherType;
        break;
    }
    return log;
}

// Log fields are written before any device is chosen, so a request that nobody answers is still
// described. A payload that cannot be parsed leaves just the kind.
void Simulator::handleDCP(const EthernetFrame& ethernet, Clock::time_point now,
                          nlohmann::json& log) {
    auto request = parseDCP(ethernet.payload);
    if (!request)
        return;
    log["frameID"] = request->frameID;
    log["service"] = serviceName(request->serviceID);
    log["serviceType"] = request->serviceType;
    log["xid"] = request->xid;
    // Responses seen on the wire are logged, but answering them would be wrong: only requests go
    // on from here.
    if (request->serviceType != dcpRequest)
        return;

    // Finds the devices behind the destination MAC. It uses find() because operator[] would add an
    // entry for every unknown address that comes by.
    auto addressed = [&]() -> std::vector<size_t> {
        auto found = devicesByDCPMAC_.find(macKey(ethernet.destination));
        return found == devicesByDCPMAC_.end() ? std::vector<size_t>{} : found->second;
    };

    if (request->frameID == dcpIdentifyRequestFrameID && request->serviceID == dcpIdentifyService) {
        auto filter = parseDCPBlocks(request->data);
        log["responseDelayFactor"] = request->responseDelayFactor;
        auto& names = log["blocks"] = nlohmann::json::array();
        bool withAlias = false;
        for (const auto& block : filter) {
            names.push_back(blockName(block.option, block.suboption));
            // Remembers whether the filter asked by alias (2/6), because the response is then
            // built with that in mind.
            withAlias = withAlias || (block.option == 2 && block.suboption == 6);
        }
        std::vector<size_t> candidates;
        // A broadcast or multicast Identify is put to every device; one sent to a single MAC is
        // put only to the devices behind it. Both kinds still have to pass the filter below.
        if (ethernet.destination == broadcastMAC ||
            ethernet.destination == dcpIdentifyMulticastMAC) {
            candidates.resize(devices_.size());
            for (size_t index = 0; index < devices_.size(); ++index)
                candidates[index] = index;
        } else {
            candidates = addressed();
        }
        for (auto index : candidates) {
            auto& device = devices_[index];
            const auto& description = device.description();
            if (description.faults.silent || !hears(device, ethernet) ||
                !matchesIdentifyFilter(device, filter))
                continue;
            // The protocol's own delay and the configured lateness add up: 660 ms and a lateBy of
            // 200 ms send the answer after 860 ms.
            auto delay = identifyDelay(description.dcpMAC, request->responseDelayFactor) +
                         description.faults.lateBy;
            // The response bytes are built now and merely held back, so they show the device as it
            // was when the request came, even if a Set changes it in between.
            schedule(now + delay,
                     identifyResponse(device, ethernet.source, request->xid, withAlias));
            device.noteRead();
        }
        return;
    }
    if (request->frameID != dcpGetSetFrameID)
        return;

    if (request->serviceID == dcpGetService) {
        auto& pairs = log["blocks"] = nlohmann::json::array();
        // A Get carries bare option/suboption pairs, not blocks. Testing offset + 1 skips an odd
        // last byte and also holds for empty data, where size() - 1 would wrap around.
        for (size_t offset = 0; offset + 1 < request->data.size(); offset += 2)
            pairs.push_back(blockName(request->data[offset], request->data[offset + 1]));
    } else if (request->serviceID == dcpSetService) {
        auto& names = log["blocks"] = nlohmann::json::array();
        for (const auto& block : parseDCPBlocks(request->data))
            names.push_back(blockName(block.option, block.suboption));
    }

    // Get and Set go by the destination MAC alone, with no case for broadcast as Identify has.
    for (auto index : addressed()) {
        auto& device = devices_[index];
        const auto& description = device.description();
        if (description.faults.silent || !hears(device, ethernet))
            continue;
        auto when = now + description.faults.lateBy;
        if (request->serviceID == dcpGetService) {
            schedule(when, getResponse(device, ethernet.source, request->xid, request->data));
            device.noteRead();
            continue;
        }
        // Any other service still gets an answer, one that says it is unsupported, instead of
        // silence.
        if (request->serviceID != dcpSetService) {
            schedule(when, unsupportedServiceResponse(device, ethernet.source, *request));
            continue;
        }
        // Blocks are applied in the order they came, each with its own outcome, so one refused
        // block does not stop or undo the others. Changes take effect at once; lateBy holds back
        // only the response.
        std::vector<SetOutcome> outcomes;
        for (const auto& block : parseDCPBlocks(request->data)) {
            SetOutcome outcome{block.option, block.suboption, 0};
            FrameReader reader(block.data);
            auto qualifier = reader.u16();
            // The value starts after the two-byte qualifier. The min() keeps subspan() within a
            // block shorter than that, which is then caught by the empty qualifier.
            auto value = block.data.subspan(std::min<size_t>(2, block.data.size()));
            // Bit 0 of the qualifier chooses the kind of setting: 0x0001 is permanent, 0x0000
            // temporary.
            bool permanent = qualifier && (*qualifier & 0x0001) != 0;
            auto refused = description.faults.refuseSet;
            auto key = std::pair{block.option, block.suboption};
            if (key == std::pair<uint8_t, uint8_t>{1, 2} ||
                key == std::pair<uint8_t, uint8_t>{1, 3}) {
                // A configured refusal comes before the length check, so such a device reports its
                // own error even for a malformed block.
                if (refused) {
                    outcome.blockError = *refused;
                } else if (!qualifier || value.size() < 12) {
                    outcome.blockError = 4; // resource error: the block is too short
                } else {
                    IPSettings ip;
                    // Twelve bytes: address, subnet mask, gateway, four each. Anything a 1/3 block
                    // carries after them is not read.
                    std::copy_n(value.begin(), 4, ip.address.begin());
                    std::copy_n(value.begin() + 4, 4, ip.subnetMask.begin());
                    std::copy_n(value.begin() + 8, 4, ip.gateway.begin());
                    device.setIP(ip, permanent);
                    stateChanged_ = true;
                }
            } else if (key == std::pair<uint8_t, uint8_t>{2, 2}) {
                if (refused) {
                    outcome.blockError = *refused;
                } else if (!qualifier) {
                    outcome.blockError = 4;
                } else {
                    // A block with nothing but the qualifier is accepted and sets an empty name.
                    device.setStationName(textOf(value), permanent);
                    stateChanged_ = true;
                }
            } else if (key == std::pair<uint8_t, uint8_t>{5, 3}) {
                // Signalling ignores refuseSet, unlike the settings and the factory reset.
                device.signal();
                stateChanged_ = true;
            } else if (key == std::pair<uint8_t, uint8_t>{5, 5} ||
                       key == std::pair<uint8_t, uint8_t>{5, 6}) {
                if (refused) {
                    outcome.blockError = *refused;
                } else {
                    device.resetToFactory();
                    stateChanged_ = true;
                }
            } else if (key == std::pair<uint8_t, uint8_t>{5, 1} ||
                       key == std::pair<uint8_t, uint8_t>{5, 2}) {
                // Start and end of a transaction: nothing to do.
            } else {
                // An option handled above with an unhandled suboption gives 2, an unhandled option
                // gives 1: 2/7 is answered with 2, 3/61 with 1.
                outcome.blockError = block.option <= 2 || block.option == 5 ? 2 : 1;
            }
            outcomes.push_back(outcome);
        }
        // One response covers the whole request and is built after the last block, from all
        // outcomes together.
        schedule(when, setResponse(device, ethernet.source, request->xid, outcomes));
    }
}

void Simulator::handleARP(const EthernetFrame& ethernet, Clock::time_point now) {
    auto request = parseARPRequest(ethernet.payload);
    if (!request || request->targetIP == IPv4{})
        return;
    // There is no stop at the first match: two devices set to the same address both reply, as they
    // would on a real network.
    for (auto& device : devices_) {
        if (device.description().faults.silent || device.ip().address != request->targetIP ||
            !hears(device, ethernet))
            continue;
        schedule(now, arpReply(device, *request));
    }
}

void Simulator::handleIPv4(const EthernetFrame& ethernet, Clock::time_point now,
                           nlohmann::json& log) {
    log["kind"] = "ipv4";
    auto packet = parseIPv4Packet(ethernet.payload);
    if (!packet)
        return;
    // A device answers IPv4 on its interface MAC and current address only, like ARP; what it
    // sends goes out from that MAC, so the kernel of the plant namespace never takes part.
    for (size_t index = 0; index < devices_.size(); ++index) {
        auto& device = devices_[index];
        const auto& description = device.description();
        if (description.faults.silent || device.ip().address != packet->destination ||
            ethernet.destination != description.mac || !hears(device, ethernet))
            continue;
        for (auto& outgoing : rpc_->receive(index, device, ethernet, *packet, log))
            schedule(now + outgoing.delay, std::move(outgoing.frame));
        // Set for each packet a device takes, whether or not its settings changed, because state()
        // also contains the RPC responder's state.
        stateChanged_ = true;
        // Unlike ARP, the first matching device alone handles the packet.
        return;
    }
}

std::vector<std::vector<uint8_t>> Simulator::due(Clock::time_point now) {
    std::vector<std::vector<uint8_t>> frames;
    while (!pending_.empty() && pending_.top().when <= now) {
        // Copied, because top() gives only const access and the item must be off the queue before
        // a new round is pushed.
        auto item = pending_.top();
        pending_.pop();
        if (!item.lldpRound) {
            frames.push_back(std::move(item.frame));
            continue;
        }
        auto index = *item.lldpRound;
        for (size_t port = 0; port < devices_[index].description().ports.size(); ++port)
            frames.push_back(lldpFrame(devices_[index], port));
        // A simulator that fell behind skips rounds rather than catching up in a burst.
        auto next = std::max(item.when + plant_.lldpInterval, now);
        schedule(next, {}, index);
    }
    return frames;
}

std::optional<Simulator::Clock::time_point> Simulator::nextDeadline() const {
    // Nothing queued means no deadline, and the caller may wait for as long as it likes.
    if (pending_.empty())
        return std::nullopt;
    return pending_.top().when;
}

// Only the devices restart: frames already queued still go out and the LLDP rounds keep their
// times.
void Simulator::restart() {
    for (auto& device : devices_)
        device.restart();
    stateChanged_ = true;
}

bool Simulator::takeStateChange() {
    // Reads and clears in one step. The flag starts out true, so the first call reports the
    // initial state as a change.
    return std::exchange(stateChanged_, false);
}

nlohmann::json Simulator::state() const {
    auto devices = nlohmann::json::array();
    for (const auto& device : devices_)
        devices.push_back(device.state());
    return {{"devices", devices}, {"rpc", rpc_->state()}};
}

} // namespace profinet::lab
