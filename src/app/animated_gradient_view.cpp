// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/animated_gradient_view.h"

#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>
#include <cmath>

namespace orvalia {

namespace {

double smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

constexpr double kBlobDiameter = 1.25;
constexpr double kHighlightDiameter = 0.8;
// A hiccup (a stalled event loop, a window brought back) does not make the blobs jump.
constexpr double kLongestStep = 0.25;

}  // namespace

BlobDrift::BlobDrift(unsigned seed) : seed_(seed), random_(seed) {}

QPointF BlobDrift::randomPoint() {
    std::uniform_real_distribution<double> along(-0.15, 1.15);
    const double x = along(random_);
    const double y = along(random_);
    return {x, y};
}

void BlobDrift::reset(int count) {
    blobs_.clear();
    random_.seed(seed_);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> pace(0.75, 1.3);
    for (int i = 0; i < count; ++i) {
        Blob blob;
        blob.from = randomPoint();
        blob.to = randomPoint();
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
        blob.progress += seconds * speed * blob.pace / kGlideSeconds;
        while (blob.progress >= 1) {
            blob.progress -= 1;
            blob.from = blob.to;
            blob.to = randomPoint();
        }
    }
}

QPointF BlobDrift::position(int blob) const {
    const Blob& b = blobs_.at(static_cast<size_t>(blob));
    return b.from + (b.to - b.from) * smoothstep(b.progress);
}

AnimatedGradientView::AnimatedGradientView(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &AnimatedGradientView::tick);
}

void AnimatedGradientView::setBlobColors(const QList<QColor>& colors) {
    if (colors == blobColors_) {
        return;
    }
    blobColors_ = colors;
    blobsChanged();
    emit blobColorsChanged();
}

void AnimatedGradientView::setHighlightColors(const QList<QColor>& colors) {
    if (colors == highlightColors_) {
        return;
    }
    highlightColors_ = colors;
    blobsChanged();
    emit highlightColorsChanged();
}

void AnimatedGradientView::setSpeed(double speed) {
    if (speed == speed_) {
        return;
    }
    speed_ = speed;
    updateRunning();
    emit speedChanged();
}

void AnimatedGradientView::setBlur(double blur) {
    blur = std::clamp(blur, 0.0, 1.0);
    if (blur == blur_) {
        return;
    }
    blur_ = blur;
    redraw();
    emit blurChanged();
}

void AnimatedGradientView::setBackgroundColor(const QColor& color) {
    if (color == backgroundColor_) {
        return;
    }
    backgroundColor_ = color;
    redraw();
    emit backgroundColorChanged();
}

void AnimatedGradientView::setFrameRate(int rate) {
    rate = std::clamp(rate, 0, 60);
    if (rate == frameRate_) {
        return;
    }
    frameRate_ = rate;
    if (rate > 0) {
        timer_.setInterval(1000 / rate);
    }
    updateRunning();
    emit frameRateChanged();
}

void AnimatedGradientView::blobsChanged() {
    drift_.reset(static_cast<int>(blobColors_.size() + highlightColors_.size()));
    updateRunning();
    redraw();
}

std::vector<AnimatedGradientView::BlobLook> AnimatedGradientView::looks() const {
    std::vector<BlobLook> result;
    for (const QColor& color : blobColors_) {
        result.push_back({color, kBlobDiameter});
    }
    for (const QColor& color : highlightColors_) {
        result.push_back({color, kHighlightDiameter});
    }
    return result;
}

double AnimatedGradientView::blobAlpha(double fromCentre, double blur) {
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
    const int step = std::min(static_cast<int>(along), kSteps - 1);
    const double from = 1.0 - smoothstep(static_cast<double>(step) / kSteps);
    const double to = 1.0 - smoothstep(static_cast<double>(step + 1) / kSteps);
    return from + (to - from) * (along - step);
}

QImage AnimatedGradientView::blobImage(const QColor& color, double blur, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    const double half = size / 2.0;
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const double fromCentre = std::hypot(x + 0.5 - half, y + 0.5 - half) / half;
            QColor here = color;
            here.setAlphaF(static_cast<float>(color.alphaF() * blobAlpha(fromCentre, blur)));
            row[x] = qPremultiply(here.rgba());
        }
    }
    return image;
}

QSize AnimatedGradientView::frameTexels(QSizeF itemSize) {
    return {std::max(1, static_cast<int>(std::ceil(itemSize.width() / kTexelSize))),
            std::max(1, static_cast<int>(std::ceil(itemSize.height() / kTexelSize)))};
}

QImage AnimatedGradientView::composeFrame(QSizeF itemSize, QSize texels) const {
    struct Blob {
        double x, y, radius;
        double red, green, blue, alpha;  // premultiplied
    };
    const std::vector<BlobLook> blobLooks = looks();
    const double side = std::max(itemSize.width(), itemSize.height());
    std::vector<Blob> blobs;
    for (int i = 0; i < drift_.count() && i < static_cast<int>(blobLooks.size()); ++i) {
        const BlobLook& look = blobLooks[static_cast<size_t>(i)];
        const QPointF centre = drift_.position(i);
        const double alpha = look.color.alphaF();
        blobs.push_back({centre.x() * itemSize.width(), centre.y() * itemSize.height(),
                         look.diameter * side / 2, look.color.redF() * alpha,
                         look.color.greenF() * alpha, look.color.blueF() * alpha, alpha});
    }
    const double fillAlpha = backgroundColor_.alphaF();
    const double fill[4] = {backgroundColor_.redF() * fillAlpha,
                            backgroundColor_.greenF() * fillAlpha,
                            backgroundColor_.blueF() * fillAlpha, fillAlpha};

    // Each texel is the background at its centre: the fill, then every blob over it in order,
    // as the blobs would blend if each were drawn over the whole item.
    QImage frame(texels, QImage::Format_ARGB32_Premultiplied);
    const double texelWidth = itemSize.width() / texels.width();
    const double texelHeight = itemSize.height() / texels.height();
    auto level = [](double value) {
        return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    };
    for (int y = 0; y < texels.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
        const double atY = (y + 0.5) * texelHeight;
        for (int x = 0; x < texels.width(); ++x) {
            const double atX = (x + 0.5) * texelWidth;
            double red = fill[0];
            double green = fill[1];
            double blue = fill[2];
            double alpha = fill[3];
            for (const Blob& blob : blobs) {
                const double dx = atX - blob.x;
                const double dy = atY - blob.y;
                const double squared = dx * dx + dy * dy;
                if (squared >= blob.radius * blob.radius) {
                    continue;
                }
                const double cover = blobAlpha(std::sqrt(squared) / blob.radius, blur_);
                const double keep = 1.0 - cover * blob.alpha;
                red = blob.red * cover + red * keep;
                green = blob.green * cover + green * keep;
                blue = blob.blue * cover + blue * keep;
                alpha = blob.alpha * cover + alpha * keep;
            }
            row[x] = qRgba(level(red), level(green), level(blue), level(alpha));
        }
    }
    return frame;
}

void AnimatedGradientView::step(double seconds) {
    drift_.advance(seconds, speed_);
    redraw();
}

void AnimatedGradientView::redraw() {
    shown_ = QImage();
    update();
}

int AnimatedGradientView::largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format() || a.depth() != 32) {
        return 255;
    }
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(rowA[x]) - qRed(rowB[x])),
                                std::abs(qGreen(rowA[x]) - qGreen(rowB[x])),
                                std::abs(qBlue(rowA[x]) - qBlue(rowB[x])),
                                std::abs(qAlpha(rowA[x]) - qAlpha(rowB[x]))});
        }
    }
    return largest;
}

QSGNode* AnimatedGradientView::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    QQuickWindow* win = window();
    if (win == nullptr || width() <= 0 || height() <= 0) {
        delete oldNode;
        return nullptr;
    }
    auto* node = static_cast<QSGImageNode*>(oldNode);
    if (node == nullptr) {
        node = win->createImageNode();
        node->setFiltering(QSGTexture::Linear);
        node->setOwnsTexture(true);
        textureStale_ = true;
    }
    const QSize texels = frameTexels(size());
    if (shown_.isNull() || shown_.size() != texels) {
        shown_ = composeFrame(size(), texels);
        textureStale_ = true;
    }
    if (textureStale_ || node->texture() == nullptr) {
        // The node lets go of the previous frame's texture as it takes this one.
        node->setTexture(win->createTextureFromImage(shown_, QQuickWindow::TextureHasAlphaChannel));
        textureStale_ = false;
    }
    node->setRect(boundingRect());
    return node;
}

void AnimatedGradientView::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange) {
        if (watchedWindow_) {
            disconnect(watchedWindow_, nullptr, this, nullptr);
        }
        watchedWindow_ = value.window;
        if (watchedWindow_) {
            connect(watchedWindow_, &QWindow::visibilityChanged, this,
                    &AnimatedGradientView::updateRunning);
        }
        shown_ = QImage();
    }
    if (change == ItemSceneChange || change == ItemVisibleHasChanged) {
        updateRunning();
    }
    QQuickItem::itemChange(change, value);
}

void AnimatedGradientView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    if (newGeometry.size() != oldGeometry.size()) {
        redraw();
    }
    QQuickItem::geometryChange(newGeometry, oldGeometry);
}

void AnimatedGradientView::updateRunning() {
    const bool shown = isVisible() && watchedWindow_ &&
                       watchedWindow_->visibility() != QWindow::Hidden &&
                       watchedWindow_->visibility() != QWindow::Minimized;
    const bool run = shown && frameRate_ > 0 && speed_ > 0 && drift_.count() > 0;
    if (run == timer_.isActive()) {
        return;
    }
    if (run) {
        timer_.setInterval(1000 / frameRate_);
        clock_.start();
        timer_.start();
    } else {
        timer_.stop();
    }
    emit animatingChanged();
}

void AnimatedGradientView::tick() {
    const double seconds = std::min(static_cast<double>(clock_.restart()) / 1000.0, kLongestStep);
    drift_.advance(seconds, speed_);
    if (width() <= 0 || height() <= 0) {
        return;
    }
    // Every frame costs a pass over the whole window (on the software renderer the most of its
    // cost), so a move that changes no texel by a visible step waits until the drift adds up to
    // one; the blobs' paths stay the same.
    QImage next = composeFrame(size(), frameTexels(size()));
    if (shown_.isNull() || largestDifference(next, shown_) >= kFrameStep) {
        shown_ = std::move(next);
        textureStale_ = true;
        update();
    }
}

}  // namespace orvalia
