// Operations on finished fragment trees.

#include "layout/layout.h"

namespace vellox::layout {

// Iterative so that a tree of any depth moves without deepening the stack.
void Fragment::translate(double dx, double dy) {
    std::vector<Fragment*> pending{this};
    while (!pending.empty()) {
        Fragment* f = pending.back();
        pending.pop_back();
        f->x = static_cast<float>(f->x + dx);
        f->y = static_cast<float>(f->y + dy);
        for (auto it = f->children.rbegin(); it != f->children.rend(); ++it) pending.push_back(&*it);
    }
}

}  // namespace vellox::layout
