// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>

#include "app/background_frame.h"
#include "app/blob_drift.h"

namespace orvalia {

// The Qt Quick item of the full-size background of soft, blurred colour blobs that drift at
// random (blob_drift.h): large blobs in `blobColors`, smaller highlights in `highlightColors`,
// over `backgroundColor`. The blobs have no detail finer than a few dozen pixels, so each move
// composes the whole background on the CPU into a small image (background_frame.h) that the
// renderer stretches over the item with linear filtering: one small upload and one textured
// rectangle per frame, and a frame only when the move shows. That costs little on any renderer,
// the software one included, at any scale factor. It stops while its window is hidden.
class AnimatedGradientView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(
        QList<QColor> blobColors READ blobColors WRITE setBlobColors NOTIFY blobColorsChanged)
    Q_PROPERTY(QList<QColor> highlightColors READ highlightColors WRITE setHighlightColors NOTIFY
                   highlightColorsChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    // 0: crisp blob edges; 1: the softest.
    Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY blurChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY
                   backgroundColorChanged)
    // How often a second the drift moves on; a frame is drawn only when that changed the picture
    // by a visible step (kFrameStep), so slow stretches of the drift take fewer frames.
    Q_PROPERTY(int frameRate READ frameRate WRITE setFrameRate NOTIFY frameRateChanged)
    // Whether the blobs are moving now: never while the window is hidden or minimised.
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)

public:
    explicit AnimatedGradientView(QQuickItem* parent = nullptr);

    QList<QColor> blobColors() const { return blobColors_; }
    void setBlobColors(const QList<QColor>& colors);
    QList<QColor> highlightColors() const { return highlightColors_; }
    void setHighlightColors(const QList<QColor>& colors);
    double speed() const { return speed_; }
    void setSpeed(double speed);
    double blur() const { return blur_; }
    void setBlur(double blur);
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    int frameRate() const { return frameRate_; }
    void setFrameRate(int rate);
    bool animating() const { return timer_.isActive(); }

    // Moves the drift on by `seconds` at the view's speed, as the animation does; with
    // `frameRate` 0 the blobs then stay where this leaves them (for still renders).
    void step(double seconds);

signals:
    void blobColorsChanged();
    void highlightColorsChanged();
    void speedChanged();
    void blurChanged();
    void backgroundColorChanged();
    void frameRateChanged();
    void animatingChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void tick();
    void updateRunning();
    void blobsChanged();
    void redraw();
    // The background as the properties and the drift have it now, for the item's size.
    BackgroundFrame composeNow() const;

    QList<QColor> blobColors_;
    QList<QColor> highlightColors_;
    double speed_ = 1.0;
    double blur_ = 0.5;
    QColor backgroundColor_ = Qt::transparent;
    int frameRate_ = 15;

    BlobDrift drift_;
    QTimer timer_;
    QElapsedTimer clock_;
    QPointer<QQuickWindow> watchedWindow_;
    // The composed background on screen, or empty when the look, the size or the drift changed
    // and the next frame composes it afresh.
    BackgroundFrame shown_;
    // The node's texture is older than `shown_`.
    bool textureStale_ = true;
};

}  // namespace orvalia
