// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The background's frame composed at low resolution: soft blobs, each over the fill, and a small
// frame that loses nothing visible once the renderer stretches it.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/background_frame.h"

namespace orvalia {
namespace {

BlobColour colourOf(const QColor& color) {
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

// The frame as the image the renderer is handed.
QImage imageOf(const BackgroundFrame& frame) {
    return QImage(reinterpret_cast<const uchar*>(frame.texels.data()), frame.width, frame.height,
                  frame.width * 4, QImage::Format_ARGB32_Premultiplied)
        .copy();
}

int level(double alpha) {
    return static_cast<int>(std::lround(alpha * 255));
}

TEST(BlobAlpha, LargerBlurIsSofter) {
    // Near the middle a soft blob has already faded more; at the edge both are gone.
    EXPECT_GT(level(blobAlpha(0.4, 0.2)), level(blobAlpha(0.4, 0.9)));
    EXPECT_EQ(level(blobAlpha(0.0, 0.75)), 255);
    EXPECT_LT(level(blobAlpha(0.98, 0.75)), 8);
}

// The app's own look.
BackgroundLook appLook() {
    BackgroundLook look;
    for (const char* name : {"#FF3B30", "#FF2D55"}) {
        look.blobs.push_back({colourOf(QColor(name)), kBlobDiameter});
    }
    for (const char* name : {"#AF52DE", "#FF9500"}) {
        look.blobs.push_back({colourOf(QColor(name)), kHighlightDiameter});
    }
    look.fill = colourOf(QColor(0, 0, 0, 46));
    look.blur = 0.75;
    return look;
}

// The small composed frame, stretched with linear filtering as the renderer does, against the
// same moment composed at one texel per pixel: soft blobs lose nothing visible.
TEST(BackgroundFrame, TheSmallFrameStretchedMatchesTheFullSizeOne) {
    const BackgroundLook look = appLook();
    BlobDrift drift;
    drift.reset(static_cast<int>(look.blobs.size()));
    constexpr double kWidth = 390;
    constexpr double kHeight = 844;
    for (const double seconds : {0.0, 9.0, 33.0}) {
        drift.advance(seconds, 0.3);
        const QImage small =
            imageOf(composeFrame(look, drift, kWidth, kHeight, frameTexels(kWidth, kHeight)));
        const QImage full = imageOf(composeFrame(look, drift, kWidth, kHeight, {390, 844}));
        const QImage stretched =
            small.scaled(full.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double total = 0;
        int largest = 0;
        for (int y = 0; y < full.height(); ++y) {
            for (int x = 0; x < full.width(); ++x) {
                const QRgb a = full.pixel(x, y);
                const QRgb b = stretched.pixel(x, y);
                for (const int d :
                     {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                      std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))}) {
                    total += d;
                    largest = std::max(largest, d);
                }
            }
        }
        const double mean = total / (4.0 * full.width() * full.height());
        EXPECT_LT(mean, 1.0) << "after " << seconds << " s";
        EXPECT_LE(largest, 8) << "after " << seconds << " s";
    }
}

TEST(BackgroundFrame, ComposesEachBlobOverTheFill) {
    BackgroundLook look;
    look.blobs.push_back({colourOf(QColor(255, 0, 0)), kBlobDiameter});
    look.blur = 0.0;
    look.fill = colourOf(QColor(0, 0, 255, 128));
    BlobDrift drift;
    drift.reset(1);
    // One blob 1.25 times the side across, its centre within 0.15 of a side of the square: its
    // solid core always shows, the farthest corner always lies past its rim, and in between
    // each texel is the blob's colour over the fill in some measure (premultiplied).
    const BackgroundFrame frame = composeFrame(look, drift, 400, 400, {400, 400});
    int red = 0;
    int fillOnly = 0;
    for (int y = 0; y < 400; y += 5) {
        for (int x = 0; x < 400; x += 5) {
            const QRgb texel = frame.at(x, y);
            red += texel == qRgba(255, 0, 0, 255) ? 1 : 0;
            fillOnly += texel == qRgba(0, 0, 128, 128) ? 1 : 0;
            const double cover = qRed(texel) / 255.0;
            ASSERT_EQ(qGreen(texel), 0) << x << "," << y;
            ASSERT_NEAR(qBlue(texel), 128 * (1 - cover), 1.5) << x << "," << y;
            ASSERT_NEAR(qAlpha(texel), qRed(texel) + qBlue(texel), 1.5) << x << "," << y;
        }
    }
    EXPECT_GT(red, 0);
    EXPECT_GT(fillOnly, 0);
}

// A frame is drawn only when some texel moved by a visible step.
TEST(BackgroundFrame, TheLargestDifferenceIsTheLargestChannelStep) {
    BackgroundFrame a{.width = 2, .height = 1, .texels = {qRgba(10, 20, 30, 40), 0}};
    BackgroundFrame b = a;
    EXPECT_EQ(largestDifference(a, b), 0);
    b.texels[1] = qRgba(0, 0, 0, kFrameStep);
    EXPECT_EQ(largestDifference(a, b), kFrameStep);
    b.texels[0] = qRgba(10, 20, 90, 40);
    EXPECT_EQ(largestDifference(a, b), 60);
    EXPECT_EQ(largestDifference(a, BackgroundFrame{.width = 1, .height = 2, .texels = a.texels}),
              255);
}

}  // namespace
}  // namespace orvalia
