/*
 * Orders names for folder walks: ASCII letters compared without case, a shorter prefix first,
 * plain byte order breaking ties.
 */
#include "engine/folder_walk.h"

#include <algorithm>

namespace tarnwell {
namespace {

unsigned char FoldCase(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
}  // namespace

bool WalkOrderLess(std::string_view a, std::string_view b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = FoldCase(static_cast<unsigned char>(a[i]));
        unsigned char cb = FoldCase(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // Equal but for case, as "Readme" and "README": byte order puts "README" first.
    return a < b;
}

}  // namespace tarnwell
