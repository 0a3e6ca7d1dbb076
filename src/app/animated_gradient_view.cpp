// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/animated_gradient_view.h"

#include <QImage>
#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>

namespace orvalia {

namespace {

// A hiccup (a stalled event loop, a window brought back) does not make the blobs jump.
constexpr double kLongestStep = 0.25;

// Turns a QColor into the composer's colour: its four floating-point channels, each in 0..1, alpha
// last.
BlobColour blobColour(const QColor& color) {
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

}  // namespace

// Without ItemHasContents Qt never calls updatePaintNode. A coarse timer is enough because tick
// measures the time that really passed with clock_ rather than trusting the interval.
AnimatedGradientView::AnimatedGradientView(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &AnimatedGradientView::tick);
}

// An equal list returns early, so the drift is not reset and no signal fires. Any real change
// resets the drift for the new total of blobs.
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

// No redraw, since the picture only changes as the drift advances. A change can still start or
// stop the timer, because running needs speed above 0.
void AnimatedGradientView::setSpeed(double speed) {
    if (speed == speed_) {
        return;
    }
    speed_ = speed;
    updateRunning();
    emit speedChanged();
}

// Clamping comes before the comparison, so setting 1.5 while blur is already 1.0 changes nothing
// and emits nothing.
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

// Integer division: a rate of 15 gives a 66 ms interval. With 0 the interval is left alone and
// updateRunning stops the timer.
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

// The drift's count is the sum of both lists, for example 3 blobs and 2 highlights give 5. With a
// count of 0 updateRunning keeps the timer stopped.
void AnimatedGradientView::blobsChanged() {
    drift_.reset(static_cast<int>(blobColors_.size() + highlightColors_.size()));
    updateRunning();
    redraw();
}

// Large blobs come first, then highlights, in the same order and total that blobsChanged gave the
// drift.
BackgroundFrame AnimatedGradientView::composeNow() const {
    BackgroundLook look;
    for (const QColor& color : blobColors_) {
        look.blobs.push_back({blobColour(color), kBlobDiameter});
    }
    for (const QColor& color : highlightColors_) {
        look.blobs.push_back({blobColour(color), kHighlightDiameter});
    }
    look.fill = blobColour(backgroundColor_);
    look.blur = blur_;
    return composeFrame(look, drift_, width(), height(), frameTexels(width(), height()));
}

// This works even while the timer is stopped. The cleared frame is composed at the new positions
// on the next paint.
void AnimatedGradientView::step(double seconds) {
    drift_.advance(seconds, speed_);
    redraw();
}

// Emptying shown_ makes the next updatePaintNode compose afresh instead of reusing the frame on
// screen.
void AnimatedGradientView::redraw() {
    shown_ = {};
    update();
}

QSGNode* AnimatedGradientView::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    QQuickWindow* win = window();
    // With no window or an empty size, the old node is deleted and nothing is drawn.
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
    const TexelCount texels = frameTexels(width(), height());
    // This catches both a resize and a frame emptied by redraw.
    if (shown_.width != texels.width || shown_.height != texels.height) {
        shown_ = composeNow();
        textureStale_ = true;
    }
    if (textureStale_ || node->texture() == nullptr) {
        // A copy: the texture is uploaded later, perhaps on the render thread, while the next
        // move may already replace the frame.
        const QImage image =
            QImage(reinterpret_cast<const uchar*>(shown_.texels.data()), shown_.width,
                   shown_.height, shown_.width * 4, QImage::Format_ARGB32_Premultiplied)
                .copy();
        // The node lets go of the previous frame's texture as it takes this one.
        node->setTexture(win->createTextureFromImage(image, QQuickWindow::TextureHasAlphaChannel));
        textureStale_ = false;
    }
    // The small frame is stretched over the whole item; the node's linear filtering smooths the
    // scale-up.
    node->setRect(boundingRect());
    return node;
}

void AnimatedGradientView::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange) {
        // The old window's visibility signal is disconnected so it no longer drives the timer. The
        // frame is dropped so it is composed again for the new window.
        if (watchedWindow_) {
            disconnect(watchedWindow_, nullptr, this, nullptr);
        }
        watchedWindow_ = value.window;
        if (watchedWindow_) {
            connect(watchedWindow_, &QWindow::visibilityChanged, this,
                    &AnimatedGradientView::updateRunning);
        }
        shown_ = {};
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
    // animatingChanged fires only when the timer really starts or stops.
    if (run == timer_.isActive()) {
        return;
    }
    if (run) {
        // The interval is set again here because setFrameRate leaves it unchanged at 0. Restarting
        // clock_ keeps the time spent stopped out of the first tick.
        timer_.setInterval(1000 / frameRate_);
        clock_.start();
        timer_.start();
    } else {
        timer_.stop();
    }
    emit animatingChanged();
}

void AnimatedGradientView::tick() {
    // A 2 s stall advances the drift by only 0.25 s.
    const double seconds = std::min(static_cast<double>(clock_.restart()) / 1000.0, kLongestStep);
    drift_.advance(seconds, speed_);
    // The drift keeps its time even while the item has no size; only the composing is skipped.
    if (width() <= 0 || height() <= 0) {
        return;
    }
    // Every frame costs a pass over the whole window (on the software renderer the most of its
    // cost), so a move that changes no texel by a visible step waits until the drift adds up to
    // one; the blobs' paths stay the same.
    BackgroundFrame next = composeNow();
    // An empty shown_ always takes the new frame, so the first tick after a clear draws.
    if (shown_.texels.empty() || largestDifference(next, shown_) >= kFrameStep) {
        shown_ = std::move(next);
        textureStale_ = true;
        update();
    }
}

}  // namespace orvalia
