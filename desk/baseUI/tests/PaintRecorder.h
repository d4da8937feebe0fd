/*
 * Provides a paint device whose engine appends paths, polygons, pixmaps and texts to a list
 * instead of rasterising them. QPainter reports state changes through updateState, the engine
 * keeps the latest pen, brush, transform and font, and the draw methods store what they need of
 * these with the shape. recordPaint runs a widget through such a device, and opsOfKind narrows the
 * result, keeping the paint order.
 */
#pragma once

// Records what a widget paints (paths with their pen and brush, texts), so a
// test can check shapes and colours exactly instead of guessing from pixels.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QTextItem>
#include <QVector>
#include <QWidget>

struct PaintOp
{
    enum Kind { Path, Text, Pixmap };
    Kind kind = Path;
    QPainterPath path; // device coordinates
    QPen pen;
    QBrush brush;
    QString text;
    QRectF rect; // pixmap target
    QFont font;
};

class RecordingEngine : public QPaintEngine
{
public:
    // Claiming all features makes QPainter pass paths and transforms on as they are instead of
    // emulating them with simpler calls.
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Only the fields flagged dirty are taken over; the others keep their value from earlier
    // calls.
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & DirtyPen)
            m_pen = state.pen();
        if (state.state() & DirtyBrush)
            m_brush = state.brush();
        if (state.state() & DirtyTransform)
            m_transform = state.transform();
        if (state.state() & DirtyFont)
            m_font = state.font();
    }
    void drawPath(const QPainterPath &path) override
    {
        PaintOp op;
        // The path arrives in the painter's logical coordinates, so it is mapped here; the pen is
        // stored unscaled.
        op.path = m_transform.map(path);
        op.pen = m_pen;
        op.brush = m_brush;
        ops.append(op);
    }
    // Outlines become paths, so a test sees one kind of entry for both. A polyline stays open,
    // other modes are closed.
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        QPainterPath path;
        path.addPolygon(QPolygonF(QVector<QPointF>(points, points + count)));
        if (mode != PolylineMode)
            path.closeSubpath();
        drawPath(path);
    }
    // Only the target rectangle is kept; which pixmap was drawn, and which part of it, is not
    // recorded.
    void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override
    {
        PaintOp op;
        op.kind = PaintOp::Pixmap;
        op.rect = m_transform.mapRect(r);
        ops.append(op);
    }
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        PaintOp op;
        op.kind = PaintOp::Text;
        op.text = item.text();
        op.pen = m_pen;
        op.font = item.font();
        // The position is the start of the text's baseline, not its top left corner, and the
        // rectangle has no size.
        op.rect = QRectF(m_transform.map(p), QSizeF());
        ops.append(op);
    }

    QVector<PaintOp> ops;

private:
    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
    QFont m_font;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QSize size)
        : m_size(size)
    {
    }
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QVector<PaintOp> &ops() { return m_engine.ops; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        // A fixed resolution makes point sized fonts come out the same whatever screen the test
        // runs on.
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return QPaintDevice::metric(m);
        }
    }

private:
    QSize m_size;
    // paintEngine() is const but has to hand out a pointer through which the engine can be
    // changed.
    mutable RecordingEngine m_engine;
};

// Paints w (only itself, no background, no children) and returns what it drew.
inline QVector<PaintOp> recordPaint(QWidget *w)
{
    RecordingDevice device(w->size());
    w->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    // Returned by value, so the list outlives the local device.
    return device.ops();
}

inline QVector<PaintOp> opsOfKind(const QVector<PaintOp> &ops, PaintOp::Kind kind)
{
    QVector<PaintOp> out;
    for (const PaintOp &op : ops)
        if (op.kind == kind)
            out.append(op);
    return out;
}
