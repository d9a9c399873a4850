#pragma once

#include <string_view>

namespace quillmont {

/// The platform's named colours the screens use; the UI toolkit supplies the concrete values.
enum class SemanticColor {
    blue,
    green,
    cyan,
    orange,
    purple,
    red,
    accent,
    primary,
    secondary,
    tertiary,
    quaternary,
};

/// The colour's name ("blue", ..., "quaternary"), as the views look it up.
std::string_view toString(SemanticColor color);

} // namespace quillmont
