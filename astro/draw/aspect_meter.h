/*
 * Holds the look and the limits of a bar control whose setters request a repaint on change, and
 * offers DrawMeter so that the same picture can go onto any canvas and rectangle, not just the
 * control's own.
 */
#pragma once
// TAspectMeter: a plain bar meter of a progress value between two limits.

#include "platform/gui/border_style.h"
#include "platform/gui/controls.h"

enum TMeterKind { mkHorizontalBar, mkVerticalBar };

class TAspectMeter : public TGraphicControl {
public:
    TAspectMeter();

    TMeterKind Kind() const { return kind_; }
    void SetKind(TMeterKind value);
    TBorderStyle BorderStyle() const { return border_; }
    void SetBorderStyle(TBorderStyle value);
    TColor ForeColor() const { return fore_; }
    void SetForeColor(TColor value);
    TColor BackColor() const { return back_; }
    void SetBackColor(TColor value);
    int MinValue() const { return min_; }
    void SetMinValue(int value);
    int MaxValue() const { return max_; }
    void SetMaxValue(int value);
    int Progress() const { return progress_; }
    // Stores the value clamped into [MinValue, MaxValue].
    void SetProgress(int value);
    int ProgressPercent() const;

    void DrawMeter(TCanvas& canvas, const TRect& r);

protected:
    void Paint() override;

private:
    // Private and used only by the setters in the one source file that defines the body, so the
    // body need not stand here.
    template <class T>
    void Change(T& field, T value);
    TMeterKind kind_ = mkVerticalBar;
    TBorderStyle border_ = bsSingle;
    TColor fore_ = 255;
    TColor back_ = clWindow;
    int min_ = 0, max_ = 100, progress_ = 0;
};
