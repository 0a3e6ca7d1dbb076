// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QQuickItem>

#include "app/blob_drift.h"

namespace orvalia::bench {

// The animated background as it was drawn before it was composed at low resolution: a
// full-window rectangle and one large linearly filtered blob texture per blob, all blended by
// the renderer in every frame. Kept only to compare the look and the cost of the two; it drifts
// with the app's own BlobDrift, so both show the same moment after the same steps.
class ReferenceGradientView : public QQuickItem {
public:
    explicit ReferenceGradientView(QQuickItem* parent = nullptr);

    void setLook(const QList<QColor>& blobColors, const QList<QColor>& highlightColors,
                 double speed, double blur, const QColor& backgroundColor);
    void step(double seconds);

    static QImage blobImage(const QColor& color, double blur, int size = 128);

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    struct BlobLook {
        QColor color;
        double diameter;
    };

    std::vector<BlobLook> looks_;
    double speed_ = 1.0;
    double blur_ = 0.5;
    QColor backgroundColor_ = Qt::transparent;
    BlobDrift drift_;
    bool texturesDirty_ = true;
};

}  // namespace orvalia::bench
