// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/background_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvalia {

namespace {

// Clamps first, so out-of-range sums still fit a byte; e.g. 0.5 gives lround(127.5) = 128.
int level(double value) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

// Each argument must be 0..255, as `level` ensures, or it spills into the neighbouring channel.
std::uint32_t packTexel(int red, int green, int blue, int alpha) {
    return (static_cast<std::uint32_t>(alpha) << 24) | (static_cast<std::uint32_t>(red) << 16) |
           (static_cast<std::uint32_t>(green) << 8) | static_cast<std::uint32_t>(blue);
}

// Shift 24 reads alpha, 16 red, 8 green, 0 blue.
int channel(std::uint32_t texel, int shift) {
    return static_cast<int>((texel >> shift) & 0xFFu);
}

}  // namespace

double blobAlpha(double fromCentre, double blur) {
    if (fromCentre >= 1) {
        return 0;
    }
    // The solid core shrinks as the blur grows; beyond it the colour eases out to nothing in
    // even steps, each fading as the smoothstep of its place.
    const double core = (1.0 - std::clamp(blur, 0.0, 1.0)) * 0.7;
    if (fromCentre <= core) {
        return 1;
    }
    constexpr int kSteps = 12;
    const double along = (fromCentre - core) / (1.0 - core) * kSteps;
    // Keeps `step + 1` at most kSteps, so `to` never reaches past the rim even if rounding brings
    // `along` to 12.
    const int step = std::min(static_cast<int>(along), kSteps - 1);
    const double from = 1.0 - smoothstep(static_cast<double>(step) / kSteps);
    const double to = 1.0 - smoothstep(static_cast<double>(step + 1) / kSteps);
    // Linear within a step, and each step starts where the previous one ended, so the fade has no
    // jumps.
    return from + (to - from) * (along - step);
}

// Rounds up so a partial texel still covers the item's edge: 100 wide gives ceil(12.5) = 13; a
// zero or negative size still gives one texel.
TexelCount frameTexels(double itemWidth, double itemHeight) {
    return {std::max(1, static_cast<int>(std::ceil(itemWidth / kTexelSize))),
            std::max(1, static_cast<int>(std::ceil(itemHeight / kTexelSize)))};
}

BackgroundFrame composeFrame(const BackgroundLook& look, const BlobDrift& drift, double itemWidth,
                             double itemHeight, TexelCount texels) {
    struct Blob {
        double x, y, radius;
        double red, green, blue, alpha;  // premultiplied
    };
    // Radii scale with the larger side so blobs stay round; diameter 1.25 on 800 by 600 gives
    // radius 500.
    const double side = std::max(itemWidth, itemHeight);
    std::vector<Blob> blobs;
    // Blobs beyond either the drift's count or the look's list are left out.
    for (int i = 0; i < drift.count() && i < static_cast<int>(look.blobs.size()); ++i) {
        const BackgroundLook::Blob& blob = look.blobs[static_cast<std::size_t>(i)];
        const ViewPoint centre = drift.position(i);
        const BlobColour& colour = blob.colour;
        blobs.push_back({centre.x * itemWidth, centre.y * itemHeight, blob.diameter * side / 2,
                         colour.red * colour.alpha, colour.green * colour.alpha,
                         colour.blue * colour.alpha, colour.alpha});
    }
    const BlobColour& fill = look.fill;

    BackgroundFrame frame;
    frame.width = texels.width;
    frame.height = texels.height;
    frame.texels.resize(static_cast<std::size_t>(texels.width) *
                        static_cast<std::size_t>(texels.height));
    // With rounding up, a texel can be smaller than kTexelSize: 100 / 13 is about 7.69.
    const double texelWidth = itemWidth / texels.width;
    const double texelHeight = itemHeight / texels.height;
    std::uint32_t* out = frame.texels.data();
    for (int y = 0; y < texels.height; ++y) {
        const double atY = (y + 0.5) * texelHeight;
        for (int x = 0; x < texels.width; ++x) {
            const double atX = (x + 0.5) * texelWidth;
            double red = fill.red * fill.alpha;
            double green = fill.green * fill.alpha;
            double blue = fill.blue * fill.alpha;
            double alpha = fill.alpha;
            for (const Blob& blob : blobs) {
                const double dx = atX - blob.x;
                const double dy = atY - blob.y;
                const double squared = dx * dx + dy * dy;
                // Points outside the radius are skipped before any square root; `blobAlpha` would
                // give 0 there anyway.
                if (squared >= blob.radius * blob.radius) {
                    continue;
                }
                const double cover = blobAlpha(std::sqrt(squared) / blob.radius, look.blur);
                // Premultiplied "over": the blob's colour times its cover, plus what lies beneath
                // times the part it lets through; later blobs lie over earlier ones.
                const double keep = 1.0 - cover * blob.alpha;
                red = blob.red * cover + red * keep;
                green = blob.green * cover + green * keep;
                blue = blob.blue * cover + blue * keep;
                alpha = blob.alpha * cover + alpha * keep;
            }
            *out++ = packTexel(level(red), level(green), level(blue), level(alpha));
        }
    }
    return frame;
}

int largestDifference(const BackgroundFrame& a, const BackgroundFrame& b) {
    if (a.width != b.width || a.height != b.height) {
        // 255 is the largest possible change, so frames of two sizes always exceed a step such as
        // kFrameStep.
        return 255;
    }
    int largest = 0;
    for (std::size_t i = 0; i < a.texels.size(); ++i) {
        // Alpha is compared too, not only the colour channels.
        for (const int shift : {0, 8, 16, 24}) {
            largest = std::max(largest,
                               std::abs(channel(a.texels[i], shift) - channel(b.texels[i], shift)));
        }
    }
    return largest;
}

}  // namespace orvalia
