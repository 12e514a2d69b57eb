#pragma once
// What a chart tells the wheel that shows it. The wheel implements this and links
// itself with THoroscope::SetWheel; the chart never owns it.

class THoroscope;

class TWheelLink {
public:
    // Before every hand-over of a recalculation: the dual partner may refresh once again.
    virtual void ResetDualRefresh() = 0;
    // The chart has recalculated (or was switched on): copy its angles, lay out, redraw.
    virtual void UpdateFromChart() = 0;
    // The chart was switched on: repaint.
    virtual void Invalidate() = 0;
    // The chart is being destroyed: forget it.
    virtual void ChartDestroyed(const THoroscope* chart) = 0;

protected:
    ~TWheelLink() = default;
};
