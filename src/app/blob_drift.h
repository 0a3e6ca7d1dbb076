// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <random>
#include <vector>

namespace orvalia {

// The eased 0..1 ramp of the blobs' glides and of their rims.
inline double smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A point in view units: 0..1 across and down the view.
struct ViewPoint {
    double x = 0;
    double y = 0;

    bool operator==(const ViewPoint&) const = default;
};

// Where the background's soft colour blobs drift: each blob glides from one random point to the
// next with an eased start and stop. Plain arithmetic over a seeded generator, so a given seed
// always gives the same drift.
class BlobDrift {
public:
    explicit BlobDrift(unsigned seed = 0x0b10b5);

    // Starts over from the seed with `count` blobs at random points: the same seed, count and
    // steps always give the same drift, however often it was reset before.
    void reset(int count);
    // Moves time on by `seconds` at `speed`; larger speeds move the blobs faster.
    void advance(double seconds, double speed);

    int count() const { return static_cast<int>(blobs_.size()); }
    // A blob's centre (may stray a little past the view's edges).
    ViewPoint position(int blob) const;

    // The seconds one glide takes at speed 1.
    static constexpr double kGlideSeconds = 3.0;

private:
    struct Blob {
        ViewPoint from;
        ViewPoint to;
        double progress = 0;  // 0..1 along the current glide
        double pace = 1;      // glides per kGlideSeconds at speed 1; differs a little per blob
    };

    ViewPoint randomPoint();

    unsigned seed_;
    std::mt19937 random_;
    std::vector<Blob> blobs_;
};

}  // namespace orvalia
