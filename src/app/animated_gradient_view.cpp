#include "app/animated_gradient_view.h"

#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGImageNode>
#include <QSGRectangleNode>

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

BlobDrift::BlobDrift(unsigned seed) : random_(seed) {}

QPointF BlobDrift::randomPoint() {
    std::uniform_real_distribution<double> along(-0.15, 1.15);
    const double x = along(random_);
    const double y = along(random_);
    return {x, y};
}

void BlobDrift::reset(int count) {
    blobs_.clear();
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
    texturesDirty_ = true;
    update();
    emit blurChanged();
}

void AnimatedGradientView::setBackgroundColor(const QColor& color) {
    if (color == backgroundColor_) {
        return;
    }
    backgroundColor_ = color;
    update();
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
    texturesDirty_ = true;
    updateRunning();
    update();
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

QImage AnimatedGradientView::blobImage(const QColor& color, double blur, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The solid core shrinks as the blur grows; beyond it the colour eases out to nothing.
    const double core = (1.0 - std::clamp(blur, 0.0, 1.0)) * 0.7;
    const double half = size / 2.0;
    QRadialGradient gradient(QPointF(half, half), half);
    constexpr int kSteps = 12;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = core + (1.0 - core) * i / kSteps;
        QColor stop = color;
        stop.setAlphaF(static_cast<float>(color.alphaF() *
                                          (1.0 - smoothstep(static_cast<double>(i) / kSteps))));
        gradient.setColorAt(t, stop);
    }
    if (core > 0) {
        gradient.setColorAt(0, color);
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QRectF(0, 0, size, size));
    return image;
}

QSGNode* AnimatedGradientView::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    QQuickWindow* win = window();
    if (win == nullptr) {
        delete oldNode;
        return nullptr;
    }
    auto* root = oldNode != nullptr ? oldNode : new QSGNode;
    const std::vector<BlobLook> blobLooks = looks();

    if (root->childCount() == 0 || texturesDirty_ ||
        root->childCount() != static_cast<int>(blobLooks.size()) + 1) {
        root->removeAllChildNodes();
        QSGRectangleNode* background = win->createRectangleNode();
        background->setFlag(QSGNode::OwnedByParent, true);
        root->appendChildNode(background);
        for (const BlobLook& look : blobLooks) {
            QSGImageNode* node = win->createImageNode();
            node->setFlag(QSGNode::OwnedByParent, true);
            node->setTexture(win->createTextureFromImage(blobImage(look.color, blur_),
                                                         QQuickWindow::TextureHasAlphaChannel));
            node->setOwnsTexture(true);
            node->setFiltering(QSGTexture::Linear);
            root->appendChildNode(node);
        }
        texturesDirty_ = false;
    }

    auto* background = static_cast<QSGRectangleNode*>(root->firstChild());
    background->setRect(boundingRect());
    background->setColor(backgroundColor_);

    const double side = std::max(width(), height());
    QSGNode* child = background->nextSibling();
    for (int i = 0; child != nullptr && i < drift_.count(); ++i, child = child->nextSibling()) {
        const double diameter = blobLooks[static_cast<size_t>(i)].diameter * side;
        const QPointF centre = drift_.position(i);
        static_cast<QSGImageNode*>(child)->setRect(QRectF(centre.x() * width() - diameter / 2,
                                                          centre.y() * height() - diameter / 2,
                                                          diameter, diameter));
    }
    return root;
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
        texturesDirty_ = true;
    }
    if (change == ItemSceneChange || change == ItemVisibleHasChanged) {
        updateRunning();
    }
    QQuickItem::itemChange(change, value);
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
    update();
}

}  // namespace orvalia
