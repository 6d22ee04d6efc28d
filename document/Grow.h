// Growing a std::vector by doubling, so that growing one by one stays
// linear: what every list of a document that edits add to uses.
#pragma once

#include <algorithm>
#include <cstddef>

namespace velt {

template <class List>
void Grow(List &list, std::size_t extra) {
    if (list.capacity() - list.size() >= extra) return;
    list.reserve(std::max(list.size() + extra, 2 * list.capacity()));
}

}  // namespace velt
