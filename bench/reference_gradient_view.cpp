// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "reference_gradient_view.h"

#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGImageNode>
#include <QSGRectangleNode>

#include <algorithm>

#include "app/background_frame.h"

namespace orvalia::bench {

ReferenceGradientView::ReferenceGradientView(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

// Rebuilds one look per colour, blobs first and then highlights, so index i of looks_ matches
// drift index i when painting; blur is kept within 0 to 1, the drift restarts with one entry per
// look, and texturesDirty_ makes the next paint rebuild every texture.
void ReferenceGradientView::setLook(const QList<QColor>& blobColors,
                                    const QList<QColor>& highlightColors, double speed, double blur,
                                    const QColor& backgroundColor) {
    looks_.clear();
    for (const QColor& color : blobColors) {
        looks_.push_back({color, kBlobDiameter});
    }
    for (const QColor& color : highlightColors) {
        looks_.push_back({color, kHighlightDiameter});
    }
    speed_ = speed;
    blur_ = std::clamp(blur, 0.0, 1.0);
    backgroundColor_ = backgroundColor;
    drift_.reset(static_cast<int>(looks_.size()));
    texturesDirty_ = true;
    update();
}

// Only the drift moves here; the blob textures stay as they are and are just placed anew on the
// next paint.
void ReferenceGradientView::step(double seconds) {
    drift_.advance(seconds, speed_);
    update();
}

QImage ReferenceGradientView::blobImage(const QColor& color, double blur, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The solid core shrinks as blur grows: at blur 0.75 it is 0.25 × 0.7 = 0.175, so the 13 stops
    // run from 0.175 to 1.0 while alpha falls through smoothstep of i/12 from full to none.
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
    // A stop at 0 keeps the inside of the core at full colour; at blur 1 the core is 0 and the
    // first loop stop already lies there.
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

QSGNode* ReferenceGradientView::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    QQuickWindow* win = window();
    // Nodes need a window to create them, so without one the old tree is freed and nothing is
    // drawn.
    if (win == nullptr) {
        delete oldNode;
        return nullptr;
    }
    auto* root = oldNode != nullptr ? oldNode : new QSGNode;
    // The tree is built on the first paint and after each setLook: the background rectangle is
    // always the first child, then one image node per look in looks_ order, each node owning its
    // texture.
    if (root->childCount() == 0 || texturesDirty_) {
        root->removeAllChildNodes();
        QSGRectangleNode* background = win->createRectangleNode();
        background->setFlag(QSGNode::OwnedByParent, true);
        root->appendChildNode(background);
        for (const BlobLook& look : looks_) {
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

    // Diameters scale with the longer side and centres with width and height, so on a 390×844 view
    // a diameter d becomes d × 844 pixels, centred at (x × 390, y × 844).
    const double side = std::max(width(), height());
    QSGNode* child = background->nextSibling();
    for (int i = 0; child != nullptr && i < drift_.count(); ++i, child = child->nextSibling()) {
        const double diameter = looks_[static_cast<size_t>(i)].diameter * side;
        const ViewPoint centre = drift_.position(i);
        static_cast<QSGImageNode*>(child)->setRect(QRectF(centre.x * width() - diameter / 2,
                                                          centre.y * height() - diameter / 2,
                                                          diameter, diameter));
    }
    return root;
}

}  // namespace orvalia::bench
