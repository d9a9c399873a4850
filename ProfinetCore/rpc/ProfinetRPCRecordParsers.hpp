#pragma once

// The parsers of the records an inventory read asks for. Records are PROFINET IO blocks,
// big-endian on every device whatever the RPC header declares (IEC 61158-6-10). Pure
// functions of their input; they never read outside it.

#include "rpc/ProfinetRPCIdentity.hpp"
#include "rpc/ProfinetRPCInventoryEntry.hpp"
#include "rpc/ProfinetRPCPortDataReal.hpp"
#include "rpc/ProfinetRPCRecordBlock.hpp"
#include "rpc/ProfinetRPCServiceError.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace profinet::ProfinetRPCRecordParsers {

/// The submodules of I&M0FilterData, in record order, duplicates kept: from the submodule
/// block 0x0030, else the device block 0x0032.
tl::expected<std::vector<ProfinetRPCInventoryEntry>, ProfinetRPCServiceError>
parseInM0FilterRecord(std::span<const uint8_t> recordData);

/// Every plugged submodule of RealIdentificationData (block 0x0013, versions 1.0 and 1.1).
tl::expected<std::vector<ProfinetRPCInventoryEntry>, ProfinetRPCServiceError>
parseRealIdentificationData(std::span<const uint8_t> recordData);

/// The identity of an I&M0 record (block 0x0020).
tl::expected<ProfinetRPCIdentity, ProfinetRPCServiceError>
parseInM0Record(std::span<const uint8_t> recordData);

/// Record data split into blocks.
tl::expected<std::vector<ProfinetRPCRecordBlock>, ProfinetRPCServiceError>
parseRecordBlocks(std::span<const uint8_t> recordData);

/// A PDPortDataReal block (0x020F, version 1.0): the port and its neighbours.
tl::expected<ProfinetRPCPortDataReal, ProfinetRPCServiceError>
parsePDPortDataReal(const ProfinetRPCRecordBlock& block);

} // namespace profinet::ProfinetRPCRecordParsers
