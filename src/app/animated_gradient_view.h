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

    // Starts over with `count` blobs at random points.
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

    std::mt19937 random_;
    std::vector<Blob> blobs_;
};

// A full-size background of soft, blurred colour blobs that drift at random: large blobs in
// `blobColors`, smaller highlights in `highlightColors`, over `backgroundColor`. Each blob is
// drawn once as a soft image and then only moved, a few times a second, so it costs little on
// any renderer, the software one included. It stops while its window is hidden.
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
    // Moves per second.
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

    // The soft image of one blob: the colour fading out from the centre, the faster the smaller
    // `blur` is. Premultiplied, so it blends the same on every renderer.
    static QImage blobImage(const QColor& color, double blur, int size = 128);

    // Which colour and relative diameter each blob has, blobs first, then highlights.
    struct BlobLook {
        QColor color;
        double diameter;  // times the view's larger side
    };
    std::vector<BlobLook> looks() const;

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

private:
    void tick();
    void updateRunning();
    void blobsChanged();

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
    bool texturesDirty_ = true;
};

}  // namespace orvalia
