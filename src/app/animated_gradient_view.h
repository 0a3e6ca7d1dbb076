// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>

#include <random>
#include <vector>

namespace orvalia {

// Where soft colour blobs drift: each blob glides from one random point to the next with an
// eased start and stop. Plain arithmetic over a seeded generator, so a given seed always gives
// the same drift.
class BlobDrift {
public:
    explicit BlobDrift(unsigned seed = 0x0b10b5);

    // Starts over from the seed with `count` blobs at random points: the same seed, count and
    // steps always give the same drift, however often it was reset before.
    void reset(int count);
    // Moves time on by `seconds` at `speed`; larger speeds move the blobs faster.
    void advance(double seconds, double speed);

    int count() const { return static_cast<int>(blobs_.size()); }
    // A blob's centre in view units (0..1 each way; may stray a little past the edges).
    QPointF position(int blob) const;

    // The seconds one glide takes at speed 1.
    static constexpr double kGlideSeconds = 3.0;

private:
    struct Blob {
        QPointF from;
        QPointF to;
        double progress = 0;  // 0..1 along the current glide
        double pace = 1;      // glides per kGlideSeconds at speed 1; differs a little per blob
    };

    QPointF randomPoint();

    unsigned seed_;
    std::mt19937 random_;
    std::vector<Blob> blobs_;
};

// A full-size background of soft, blurred colour blobs that drift at random: large blobs in
// `blobColors`, smaller highlights in `highlightColors`, over `backgroundColor`. The blobs have
// no detail finer than a few dozen pixels, so each move composes the whole background on the
// CPU into a small image (one texel per `kTexelSize` item units) that the renderer stretches over
// the item with linear filtering: one small upload and one textured rectangle per frame, and a
// frame only when the move shows. That costs little on any renderer, the software one included,
// at any scale factor. It stops while its window is hidden.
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

    // Item units per texel of the composed background.
    static constexpr int kTexelSize = 8;
    // The smallest change of a texel (levels of 255 in any channel) worth a new frame. At 20
    // moves a second the largest step on screen stays about what ten frames a second show, with
    // half the frames.
    static constexpr int kFrameStep = 14;
    // The largest change of any channel of any texel between two composed frames of one size.
    static int largestDifference(const QImage& a, const QImage& b);

    // How much of a blob's colour covers a point `fromCentre` radii from its centre (0..1): all
    // of it in a solid core, then easing out to nothing at the rim; the larger `blur` is, the
    // smaller the core and the softer the blob.
    static double blobAlpha(double fromCentre, double blur);
    // One blob alone, premultiplied: the colour spread by blobAlpha over a square image.
    static QImage blobImage(const QColor& color, double blur, int size = 128);

    // Which colour and relative diameter each blob has, blobs first, then highlights.
    struct BlobLook {
        QColor color;
        double diameter;  // times the view's larger side
    };
    std::vector<BlobLook> looks() const;

    // The background as it stands now, composed for an item of `itemSize` into an image of
    // `texels` (premultiplied); what the renderer stretches over the item.
    QImage composeFrame(QSizeF itemSize, QSize texels) const;
    // The texels of the composed background for an item of `itemSize`.
    static QSize frameTexels(QSizeF itemSize);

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
    // The composed background on screen, or null when the look, the size or the drift changed
    // and the next frame composes it afresh.
    QImage shown_;
    // The node's texture is older than `shown_`.
    bool textureStale_ = true;
};

}  // namespace orvalia
