// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/blob_drift.h"

#include <cstddef>

namespace orvalia {

BlobDrift::BlobDrift(unsigned seed) : seed_(seed), random_(seed) {}

ViewPoint BlobDrift::randomPoint() {
    // Points may fall up to 0.15 past each edge; x is drawn before y, and this fixed order keeps
    // the sequence reproducible.
    std::uniform_real_distribution<double> along(-0.15, 1.15);
    const double x = along(random_);
    const double y = along(random_);
    return {x, y};
}

void BlobDrift::reset(int count) {
    blobs_.clear();
    // Reseeding makes each reset repeat the same sequence; the draws per blob run from, to,
    // progress, pace, and reordering them changes every drift for a seed.
    random_.seed(seed_);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> pace(0.75, 1.3);
    for (int i = 0; i < count; ++i) {
        Blob blob;
        blob.from = randomPoint();
        blob.to = randomPoint();
        // A random start along the glide keeps the blobs from turning together.
        blob.progress = unit(random_);
        blob.pace = pace(random_);
        blobs_.push_back(blob);
    }
}

void BlobDrift::advance(double seconds, double speed) {
    if (seconds <= 0 || speed <= 0) {
        return;
    }
    for (Blob& blob : blobs_) {
        // Example: 1.5 seconds at speed 1 with pace 1 adds 1.5 / 3 = 0.5.
        blob.progress += seconds * speed * blob.pace / kGlideSeconds;
        // A long step may finish several glides; each new glide starts where the last one ended.
        while (blob.progress >= 1) {
            blob.progress -= 1;
            blob.from = blob.to;
            blob.to = randomPoint();
        }
    }
}

ViewPoint BlobDrift::position(int blob) const {
    // `at` throws std::out_of_range for an index outside the blobs.
    const Blob& b = blobs_.at(static_cast<std::size_t>(blob));
    const double eased = smoothstep(b.progress);
    return {b.from.x + (b.to.x - b.from.x) * eased, b.from.y + (b.to.y - b.from.y) * eased};
}

}  // namespace orvalia
