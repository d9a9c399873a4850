#pragma once

#include <QObject>

namespace quillmont {

/// Makes `receiver` follow `next` in `current` (a plain or guarded pointer), dropping every
/// connection from the object it followed before. False, and nothing changed, when it already
/// follows `next`; the caller then connects to the new source.
template <typename Holder, typename Source>
bool followSource(QObject* receiver, Holder& current, Source* next) {
    if (current == next) {
        return false;
    }
    if (current != nullptr) {
        QObject::disconnect(current, nullptr, receiver, nullptr);
    }
    current = next;
    return true;
}

} // namespace quillmont
