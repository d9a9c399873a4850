#pragma once

// What the simulations of the service's admission share: the listener's bounds on the memory for
// clients' work, and the kinds of documents clients send with what each holds once decoded, as
// measured on the service (Release build).

#include "listener/VantorelAdmission.hpp"

#include <algorithm>
#include <cstddef>

namespace profinet::admissionModel {

constexpr std::size_t kibibyte = 1024;
constexpr std::size_t mebibyte = 1024 * kibibyte;

/// The bounds the listener sets.
inline VantorelAdmission::Bounds serviceBounds() {
    return {.work = 11 * mebibyte,
            .decodeRoom = 52 * mebibyte,
            .kept = 38'500'000,
            .decodedBytesPerDocumentByte = 11,
            .largestEstimate = 52 * mebibyte,
            .takenUpCommandBytes = 16 * kibibyte,
            .growthSteps = 16,
            .overdraftSlack = 64 * kibibyte};
}

enum class DocumentKind { start, search, padded, dense };

inline const char* nameOf(DocumentKind kind) {
    switch (kind) {
    case DocumentKind::start:
        return "start";
    case DocumentKind::search:
        return "search";
    case DocumentKind::padded:
        return "padded";
    case DocumentKind::dense:
        return "dense";
    }
    return "?";
}

/// What a document holds decoded, per byte of it: a target search of 499,000 one-character
/// servers (2 MB) holds 21 MiB while it runs; the application's start about twice its document; a
/// padded document next to nothing; a list of empty objects more than it is estimated at.
inline double heldPerByte(DocumentKind kind) {
    switch (kind) {
    case DocumentKind::start:
        return 2;
    case DocumentKind::search:
        return 10.5;
    case DocumentKind::padded:
        return 0.01;
    case DocumentKind::dense:
        return 14;
    }
    return 0;
}

/// A decode's tree of values, some 20 bytes per byte of its document, at most the room for one.
inline std::size_t treeOf(std::size_t documentBytes) {
    return std::min<std::size_t>(documentBytes * 20, 52 * mebibyte);
}

} // namespace profinet::admissionModel
