/*
 * Walks the visual item tree recursively, testing an item before its children.
 */
#include "lab/gui/QuickItemSearch.hpp"

namespace profinet::lab {

QQuickItem* findVisible(QQuickItem* root, const QString& name) {
    if (root == nullptr) {
        return nullptr;
    }
    // A hidden match does not end the search: a visible namesake further on still wins.
    if (root->objectName() == name && root->isVisible()) {
        return root;
    }
    for (auto* child : root->childItems()) {
        if (auto* found = findVisible(child, name)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace profinet::lab
