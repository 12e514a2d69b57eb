#pragma once
// A dock: a control along one edge of its parent holding bars (tool windows
// and toolbars) in rows.
//
// Invariants, after every arrangement outside a lock:
//  - rows are numbered from 0 without gaps among the registered bars (bars
//    docked here and floating bars that remember this dock as their last);
//  - a full-size bar has a row of its own;
//  - within a row the shown bars neither start before 0 nor overlap, in the
//    order of their DockPos;
//  - the dock's thickness is the sum of its row bands (row thickness + 4)
//    plus its bound lines.
// An arrangement asked for during another one, or under LockArrange, is
// deferred and runs when the lock comes off; the clip request is kept with it.
//
// Cache: with BackgroundTransparent the tiles come from a copy of the
// background whose transparent colour (its bottom-left pixel's) is replaced
// by Color, built on first use and dropped whenever the background, Color or
// the flag change; nothing else depends on it, so a dropped cache is only
// rebuilt.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/controls.h"

class TDkCustomToolWindow;
class TDkDock;

enum TDockPosition { dpTop, dpBottom, dpLeft, dpRight };
// A set of dock positions, one bit per position.
using TDockPositions = unsigned;
constexpr TDockPositions DockPositionBit(TDockPosition p) { return 1u << p; }
constexpr TDockPositions kAllDockPositions = 0xF;

enum TDockBoundLinesValues { blTop, blBottom, blLeft, blRight };
using TDockBoundLines = unsigned;
constexpr TDockBoundLines BoundLineBit(TDockBoundLinesValues v) { return 1u << v; }

// The kind of place a bar is on: floating, a horizontal dock (top, bottom)
// or a vertical one (left, right).
enum TDockKind { dkNone, dkHorizontal, dkVertical };
TDockKind DockKindOf(const TDkDock* dock);

using TInsertRemoveEvent = std::function<void(TDkDock* sender, bool inserting, TDkCustomToolWindow* bar)>;
using TRequestDockEvent = std::function<void(TDkDock* sender, TDkCustomToolWindow* bar, bool& accept)>;

class TDkDock : public TCustomControl {
public:
    TDkDock();
    ~TDkDock() override;

    TDockPosition Position() const { return position_; }
    // Refused while the dock holds controls.
    void SetPosition(TDockPosition value);
    bool AllowDrag() const { return allowDrag_; }
    void SetAllowDrag(bool value);
    TDockBoundLines BoundLines() const { return boundLines_; }
    void SetBoundLines(TDockBoundLines value);
    // The tiled background (empty: none); assigned by copy.
    TBitmap& Background() { return background_; }
    void SetBackground(const std::string& pngFile);
    void ClearBackground();
    bool BackgroundOnToolbars() const { return backgroundOnToolbars_; }
    void SetBackgroundOnToolbars(bool value);
    // The background's transparent colour (that of its bottom-left pixel)
    // shows the dock's colour.
    bool BackgroundTransparent() const { return backgroundTransparent_; }
    void SetBackgroundTransparent(bool value);
    // The colour; drops the transparent background built with the old one.
    void SetColor(TColor value);
    bool FixAlign() const { return fixAlign_; }
    void SetFixAlign(bool value);
    bool LimitToOneRow = false;
    std::string Version() const;

    TInsertRemoveEvent OnInsertRemoveBar;
    TRequestDockEvent OnRequestDock;
    TNotifyEvent OnResize;

    void SetParent(TWinControl* parent) override;
    // To be run once the dock and its bars are built (as after reading a form).
    void Loaded() { ArrangeBars(false); }

    // Arrangement and its lock (nestable).
    void LockArrange();
    void UnlockArrange();
    void ArrangeBars(bool clip);

    // Membership.
    void RegisterBar(TDkCustomToolWindow* bar, bool add);
    void UpdateShownBar(TDkCustomToolWindow* bar, bool forceRemove);
    const std::vector<TDkCustomToolWindow*>& RegisteredBars() const { return registeredBars_; }
    const std::vector<TDkCustomToolWindow*>& ShownBars() const { return shownBars_; }

    // Row geometry; offsets across the rows are client pixels.
    int MaxRowNumber() const;
    int RowThickness(int row, TDkCustomToolWindow* bar = nullptr) const;
    // The row at an offset, and whether a new row is to be opened before it.
    int RowAtPoint(int offset, bool& insert) const;
    int RowIndexAtOffset(int offset) const;
    int CountBarsInRow(int row, const TDkCustomToolWindow* except) const;
    void InsertRow(int row);
    // Rebuilds the row thicknesses from the shown bars as they are now.
    void MeasureRows();

    // Background.
    bool HasBackground() const;
    // Tiles the background over `area` (canvas coordinates); `originInParent`
    // is where the canvas origin lies in the dock's parent's client area, so
    // that every bar and dock of one form shows one continuous pattern.
    void TileBackground(TCanvas& canvas, const TRect& area, TPoint originInParent);
    void RepaintBackgrounds();

    // Widths of the bound lines across and along the dock.
    int EdgeWidth() const;
    int EdgeHeight() const;

protected:
    void AlignControls(TControl* changed, TRect& rect) override;
    void Paint() override;
    void Resize() override;
    void Moved() override;
    void Notification(TControl* removed) override;

private:
    TDockPosition position_ = dpTop;
    bool allowDrag_ = true;
    TDockBoundLines boundLines_ = 0;
    TBitmap background_;
    bool backgroundOnToolbars_ = true;
    bool backgroundTransparent_ = false;
    std::unique_ptr<TBitmap> transparentCache_;  // built on first use
    bool fixAlign_ = false;
    std::vector<TDkCustomToolWindow*> registeredBars_;
    std::vector<TDkCustomToolWindow*> shownBars_;
    std::vector<int> rowThicknesses_;
    int arrangeLock_ = 0;
    bool arrangePending_ = false;
    bool clipPending_ = false;
    bool destroying_ = false;
    std::unordered_map<TDkCustomToolWindow*, int> placed_;  // working positions of one arrangement

    void Arrange();
    void RemoveEmptyRows();
    void GiveFullSizeBarsOwnRows();
    void PlaceRow(int row, int length);
    void ResizeAlongEdge(int thickness);
    TBitmap& TileSource();
    void DropCache();
};
