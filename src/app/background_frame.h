// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/blob_drift.h"

namespace orvalia {

// A colour with straight (not premultiplied) channels, each 0..1.
struct BlobColour {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
};

// How the background looks: the fill, and in the drift's order each blob's colour and diameter.
struct BackgroundLook {
    struct Blob {
        BlobColour colour;
        double diameter;  // times the view's larger side
    };
    std::vector<Blob> blobs;
    BlobColour fill;
    double blur = 0.5;  // 0: crisp blob edges; 1: the softest
};

// Diameters of the large blobs and of the smaller highlights.
inline constexpr double kBlobDiameter = 1.25;
inline constexpr double kHighlightDiameter = 0.8;

// The background composed at low resolution: premultiplied texels as 0xAARRGGBB, row by row
// (the layout of a 32-bit premultiplied ARGB image).
struct BackgroundFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> texels;

    std::uint32_t at(int x, int y) const {
        return texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// Item units per texel of the composed background.
inline constexpr int kTexelSize = 8;
// The smallest change of a texel (levels of 255 in any channel) worth a new frame. At 20 moves a
// second the largest step on screen stays about what ten frames a second show, with half the
// frames.
inline constexpr int kFrameStep = 14;

// How much of a blob's colour covers a point `fromCentre` radii from its centre (0..1): all of it
// in a solid core, then easing out to nothing at the rim; the larger `blur` is, the smaller the
// core and the softer the blob.
double blobAlpha(double fromCentre, double blur);

// The texels of the composed background for an item of the given size.
struct TexelCount {
    int width;
    int height;
};
TexelCount frameTexels(double itemWidth, double itemHeight);

// The background with the blobs where `drift` has them, composed for an item of `itemWidth` by
// `itemHeight` into `texels`; each texel is the fill at its centre with every blob over it in
// order, as the blobs would blend if each were drawn over the whole item.
BackgroundFrame composeFrame(const BackgroundLook& look, const BlobDrift& drift, double itemWidth,
                             double itemHeight, TexelCount texels);

// The largest change of any channel of any texel between two frames; 255 for frames of two sizes.
int largestDifference(const BackgroundFrame& a, const BackgroundFrame& b);

}  // namespace orvalia
