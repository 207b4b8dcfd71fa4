#pragma once

#include <cstdint>
#include <span>

// One square image of an icon as the build generates it from the icon's PNG file: `side` rows of
// `side` pixels, each 0xAARRGGBB with straight (not premultiplied) alpha.
struct IconImage {
    int side;
    const std::uint32_t* pixels;
};

// The images of each icon, largest first.
namespace IconImages {

extern const std::span<const IconImage> MainIcon;
extern const std::span<const IconImage> LogIcon;

} // namespace IconImages
