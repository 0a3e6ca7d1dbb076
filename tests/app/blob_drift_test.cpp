// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// Where the background's blobs drift: speed, bounds and the same drift from the same seed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/blob_drift.h"

namespace orvalia {
namespace {

// Sums, over four blobs from seed 7, the straight-line distance each moves in one 0.05 s step at
// the given speed.
double travelled(double speed) {
    BlobDrift drift(7);
    drift.reset(4);
    std::vector<ViewPoint> start;
    for (int i = 0; i < drift.count(); ++i) {
        start.push_back(drift.position(i));
    }
    drift.advance(0.05, speed);
    double total = 0;
    for (int i = 0; i < drift.count(); ++i) {
        const ViewPoint moved = drift.position(i);
        const ViewPoint from = start[static_cast<size_t>(i)];
        total += std::hypot(moved.x - from.x, moved.y - from.y);
    }
    return total;
}

TEST(BlobDrift, LargerSpeedsMoveTheBlobsFurther) {
    EXPECT_GT(travelled(0.3), 0);
    EXPECT_GT(travelled(1.0), travelled(0.3));
    // Exact equality: at speed zero no blob may move at all, not even by rounding.
    EXPECT_EQ(travelled(0), 0);
}

TEST(BlobDrift, BlobsKeepDriftingNearTheView) {
    BlobDrift drift(3);
    drift.reset(4);
    // 2000 steps of 0.25 s at full speed is 500 s of drift; every position must stay within 0.15
    // of the unit square.
    for (int step = 0; step < 2000; ++step) {
        drift.advance(0.25, 1.0);
        for (int i = 0; i < drift.count(); ++i) {
            const ViewPoint at = drift.position(i);
            ASSERT_GE(at.x, -0.15);
            ASSERT_LE(at.x, 1.15);
            ASSERT_GE(at.y, -0.15);
            ASSERT_LE(at.y, 1.15);
        }
    }
}

TEST(BlobDrift, TheSameSeedAndStepsGiveTheSameDriftWhateverCameBefore) {
    BlobDrift fresh(11);
    fresh.reset(4);
    BlobDrift reused(11);
    reused.reset(2);
    // Two blobs drifted for 30 s before the second reset; equal positions afterwards mean reset
    // keeps nothing of that earlier drift.
    reused.advance(30, 1.0);
    reused.reset(4);
    for (BlobDrift* drift : {&fresh, &reused}) {
        drift->advance(12.5, 0.3);
    }
    for (int i = 0; i < 4; ++i) {
        // Compared exactly, so both objects must take identical arithmetic steps.
        EXPECT_EQ(fresh.position(i), reused.position(i)) << "blob " << i;
    }
}

}  // namespace
}  // namespace orvalia
