/*
 * Maps each colour to the name by which the views look it up, so a renamed string here must be
 * renamed there too.
 */
#include "core/SemanticColor.hpp"

namespace quillmont {

std::string_view toString(SemanticColor color) {
    switch (color) {
    case SemanticColor::blue:
        return "blue";
    case SemanticColor::green:
        return "green";
    case SemanticColor::cyan:
        return "cyan";
    case SemanticColor::orange:
        return "orange";
    case SemanticColor::purple:
        return "purple";
    case SemanticColor::red:
        return "red";
    case SemanticColor::accent:
        return "accent";
    case SemanticColor::primary:
        return "primary";
    case SemanticColor::secondary:
        return "secondary";
    case SemanticColor::tertiary:
        return "tertiary";
    case SemanticColor::quaternary:
        return "quaternary";
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets
    // compilers warn about a colour without a case.
    return "primary";
}

} // namespace quillmont
