/*
 * Lays bars out in rows and makes the dock as thick as they need. Most changes end in ArrangeBars,
 * which notes the request while a lock is held or else runs Arrange: rows are renumbered, sorted,
 * measured and placed, then the dock is resized. Row numbers come from registeredBars_, thickness
 * and placement from shownBars_. The row lookups read what MeasureRows last stored, so they need a
 * measurement that is still current. Painting is separate and tiles the background from the
 * parent's grid.
 */
#include "ui/docking/dk_dock.h"

#include <algorithm>

#include "platform/base/exceptions.h"
#include "ui/docking/dk_consts.h"
#include "ui/docking/dk_custom_tool_window.h"

TDockKind DockKindOf(const TDkDock* dock) {
    if (!dock) return dkNone;
    return dock->Position() == dpLeft || dock->Position() == dpRight ? dkVertical : dkHorizontal;
}

namespace {

TAlign AlignOf(TDockPosition p) {
    switch (p) {
    case dpTop: return alTop;
    case dpBottom: return alBottom;
    case dpLeft: return alLeft;
    default: return alRight;
    }
}

void Remove(std::vector<TDkCustomToolWindow*>& list, TDkCustomToolWindow* bar) {
    list.erase(std::remove(list.begin(), list.end(), bar), list.end());
}

bool Contains(const std::vector<TDkCustomToolWindow*>& list, const TDkCustomToolWindow* bar) {
    return std::find(list.begin(), list.end(), bar) != list.end();
}

}  // namespace

TDkDock::TDkDock() {
    // Matches the initial position_; SetPosition(dpTop) would return early and never set it.
    Align = alTop;
    SetColor(clBtnFace);
    SetBounds(0, 0, 0, 0);
}

TDkDock::~TDkDock() {
    // From here on RegisterBar, UpdateShownBar and ArrangeBars return early, so deleting the
    // children starts no layout and raises no event. Notification has no such check and can still
    // take a dying bar off the lists.
    destroying_ = true;
    // The bars go while the dock is whole: they unregister from it.
    while (ControlCount() > 0) delete Controls(ControlCount() - 1);
    // Walks a copy, so a change to registeredBars_ during DockDestroyed cannot invalidate the
    // loop.
    for (TDkCustomToolWindow* bar : std::vector<TDkCustomToolWindow*>(registeredBars_))
        bar->DockDestroyed(this);
    registeredBars_.clear();
    shownBars_.clear();
}

std::string TDkDock::Version() const { return kDkVersion; }

void TDkDock::SetParent(TWinControl* parent) {
    // Checked before the base call, so a refused parent leaves the current one in place. A null
    // parent skips the loop.
    for (TControl* p = parent; p; p = p->Parent())
        if (dynamic_cast<TDkDock*>(p) || dynamic_cast<TDkCustomToolWindow*>(p))
            throw EInvalidOperation(STR_DockParentNotAllowed);
    TCustomControl::SetParent(parent);
}

void TDkDock::SetPosition(TDockPosition value) {
    if (value == position_) return;
    if (ControlCount() > 0) throw EInvalidOperation(STR_DockCannotChangePosition);
    position_ = value;
    Align = AlignOf(value);
    if (Parent()) Parent()->Realign();
}

void TDkDock::SetAllowDrag(bool value) {
    if (value == allowDrag_) return;
    allowDrag_ = value;
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* bar = dynamic_cast<TDkCustomToolWindow*>(Controls(i))) bar->RefreshFrame();
    ArrangeBars(false);
}

void TDkDock::SetBoundLines(TDockBoundLines value) {
    if (value == boundLines_) return;
    boundLines_ = value;
    // Each line takes one pixel of frame. With blTop and blBottom the value is 1 + 2 = 3 and the
    // frame 0, 1, 0, 1, so EdgeHeight gives 2.
    SetNonClientFrame(Rect(value & BoundLineBit(blLeft) ? 1 : 0, value & BoundLineBit(blTop) ? 1 : 0,
                           value & BoundLineBit(blRight) ? 1 : 0, value & BoundLineBit(blBottom) ? 1 : 0));
    ArrangeBars(false);
}

int TDkDock::EdgeWidth() const { return NonClientFrame().Left + NonClientFrame().Right; }

int TDkDock::EdgeHeight() const { return NonClientFrame().Top + NonClientFrame().Bottom; }

void TDkDock::SetBackground(const std::string& pngFile) {
    background_.LoadFromFile(pngFile);
    DropCache();
    RepaintBackgrounds();
}

void TDkDock::ClearBackground() {
    background_.SetSize(0, 0);
    DropCache();
    RepaintBackgrounds();
}

void TDkDock::SetBackgroundTransparent(bool value) {
    if (value == backgroundTransparent_) return;
    backgroundTransparent_ = value;
    DropCache();
    if (HasBackground()) RepaintBackgrounds();
}

void TDkDock::SetColor(TColor value) {
    DropCache();
    TCustomControl::SetColor(value);
    RepaintBackgrounds();
}

void TDkDock::DropCache() { transparentCache_.reset(); }

TBitmap& TDkDock::TileSource() {
    if (!backgroundTransparent_) return background_;
    if (!transparentCache_) {
        // Expects a non-empty background, which TileBackground checks first; the sample below is
        // read from row h - 1.
        int w = background_.Width(), h = background_.Height();
        auto cache = std::make_unique<TBitmap>(w, h);
        TCanvas& c = cache->Canvas();
        c.Draw(0, 0, background_);
        TColor transparent = background_.Pixel(0, h - 1);
        c.Brush = TBrush{Color(), bsSolid};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (background_.Pixel(x, y) == transparent) c.FillRect(Bounds(x, y, 1, 1));
        transparentCache_ = std::move(cache);
    }
    return *transparentCache_;
}

void TDkDock::SetBackgroundOnToolbars(bool value) {
    if (value == backgroundOnToolbars_) return;
    backgroundOnToolbars_ = value;
    RepaintBackgrounds();
}

void TDkDock::SetFixAlign(bool value) {
    if (value == fixAlign_) return;
    fixAlign_ = value;
    ArrangeBars(false);
}

// Arrangement ----------------------------------------------------------------

void TDkDock::LockArrange() { ++arrangeLock_; }

void TDkDock::UnlockArrange() {
    if (arrangeLock_ > 0) --arrangeLock_;
    if (arrangeLock_ == 0 && arrangePending_) ArrangeBars(clipPending_);
}

void TDkDock::ArrangeBars(bool clip) {
    // Recorded ahead of the lock check, so a clip request made under a lock still reaches PlaceRow
    // later.
    if (clip) clipPending_ = true;
    if (arrangeLock_ > 0 || destroying_) {
        arrangePending_ = true;
        return;
    }
    // Arrange sets bounds on the bars and the dock, which can lead back here through
    // AlignControls. The raised count keeps such a call from recursing.
    ++arrangeLock_;
    try {
        Arrange();
    } catch (...) {
        --arrangeLock_;
        // A failed arrangement is forgotten, so a later unlock does not repeat it.
        arrangePending_ = clipPending_ = false;
        throw;
    }
    --arrangeLock_;
    arrangePending_ = clipPending_ = false;
}

void TDkDock::Arrange() {
    bool vertical = DockKindOf(this) == dkVertical;
    int length = std::max(0, vertical ? Height() - EdgeHeight() : Width() - EdgeWidth());
    if (shownBars_.empty()) {
        // Without shown bars the dock shrinks to its bound lines, plus one pixel with fixAlign_.
        ResizeAlongEdge(fixAlign_ ? 1 : 0);
        return;
    }
    // Done before the sorting, so DockPos alone decides the order. GiveFullSizeBarsOwnRows runs
    // later and can still open further rows.
    if (LimitToOneRow)
        for (TDkCustomToolWindow* bar : registeredBars_) bar->SetRowAndPos(0, bar->DockPos());
    RemoveEmptyRows();
    auto byRowThenPos = [](TDkCustomToolWindow* a, TDkCustomToolWindow* b) {
        return a->DockRow() != b->DockRow() ? a->DockRow() < b->DockRow() : a->DockPos() < b->DockPos();
    };
    // Stable, so bars with equal row and position keep their order. PlaceRow relies on shownBars_
    // being sorted; splitting rows afterwards does not disturb the order inside a row.
    std::stable_sort(registeredBars_.begin(), registeredBars_.end(), byRowThenPos);
    std::stable_sort(shownBars_.begin(), shownBars_.end(), byRowThenPos);
    GiveFullSizeBarsOwnRows();
    MeasureRows();
    int offset = 0;
    for (int row = 0; row < int(rowThicknesses_.size()); ++row) {
        PlaceRow(row, length);
        // A row with no shown bar has thickness 0 and takes no band. Thicknesses 22, 0 and 30 give
        // offsets 0, 26 and 26 and a total of 60.
        int band = rowThicknesses_[size_t(row)] ? rowThicknesses_[size_t(row)] + 4 : 0;
        for (TDkCustomToolWindow* bar : shownBars_) {
            if (bar->DockRow() != row) continue;
            bar->RaiseBoundsLock();
            try {
                int along = bar->FullSize() ? length : (vertical ? bar->Height() : bar->Width());
                int p = placed_[bar];
                if (vertical)
                    bar->SetBounds(offset, p, band, along);
                else
                    bar->SetBounds(p, offset, along, band);
            } catch (...) {
                bar->LowerBoundsLock();
                throw;
            }
            bar->LowerBoundsLock();
        }
        offset += band;
    }
    placed_.clear();
    ResizeAlongEdge(offset);
}

// Pulls later rows up over each gap. j stays put after a pull, since the row now in its place may
// be empty too: rows 0, 2, 5 become 0, 1, 4, then 0, 1, 3, then 0, 1, 2. Hidden and floating
// registered bars keep their row in use.
void TDkDock::RemoveEmptyRows() {
    int highest = MaxRowNumber();
    int j = 0;
    while (j <= highest) {
        bool used = std::any_of(registeredBars_.begin(), registeredBars_.end(),
                                [j](TDkCustomToolWindow* b) { return b->DockRow() == j; });
        if (used) {
            ++j;
            continue;
        }
        for (TDkCustomToolWindow* b : registeredBars_)
            if (b->DockRow() > j) b->SetRowAndPos(b->DockRow() - 1, b->DockPos());
        --highest;
    }
}

// A full-size bar sharing row i keeps it, and the other bars from that row on move down one. If A
// is full-size and shares row 0 with B, while C is in row 1, B ends in row 1 and C in row 2. The
// shifted row is visited next, so another full-size bar in it gets the same treatment.
void TDkDock::GiveFullSizeBarsOwnRows() {
    int highest = MaxRowNumber();
    for (int i = 0; i <= highest; ++i) {
        for (TDkCustomToolWindow* bar : registeredBars_) {
            if (bar->DockRow() != i || !bar->FullSize()) continue;
            if (CountBarsInRow(i, bar) == 0) continue;
            for (TDkCustomToolWindow* other : registeredBars_)
                if (other != bar && other->DockRow() >= i)
                    other->SetRowAndPos(other->DockRow() + 1, other->DockPos());
            ++highest;
            break;
        }
    }
}

void TDkDock::MeasureRows() {
    rowThicknesses_.assign(size_t(std::max(0, MaxRowNumber() + 1)), 0);
    TDockKind kind = DockKindOf(this);
    for (TDkCustomToolWindow* bar : shownBars_) {
        int row = bar->DockRow();
        if (row < 0 || row >= int(rowThicknesses_.size())) continue;
        int& t = rowThicknesses_[size_t(row)];
        // The floor of 8 keeps a row with a shown bar distinct from 0, the mark of a row showing
        // nothing.
        t = std::max({t, 8, bar->GetDockedThickness(kind)});
    }
}

void TDkDock::PlaceRow(int row, int length) {
    bool vertical = DockKindOf(this) == dkVertical;
    std::vector<TDkCustomToolWindow*> bars;
    for (TDkCustomToolWindow* bar : shownBars_)
        if (bar->DockRow() == row) bars.push_back(bar);
    auto lengthOf = [vertical](TDkCustomToolWindow* b) { return vertical ? b->Height() : b->Width(); };
    // Pushed forward: the wanted positions, stored.
    int end = 0;
    for (TDkCustomToolWindow* b : bars) {
        if (b->FullSize()) {
            b->SetRowAndPos(row, 0);
            continue;
        }
        // Stored in the bar even without clipping: positions 10 and 30 with a first length of 40
        // become 10 and 50.
        if (b->DockPos() < end) b->SetRowAndPos(row, end);
        end = b->DockPos() + lengthOf(b);
    }
    std::vector<int> p;
    for (TDkCustomToolWindow* b : bars) p.push_back(b->DockPos());
    // Pulled back from the far end, then pushed forward again.
    int r = length;
    // With length 80 and bars of 40 and 50 wanted at 10 and 50, this pass gives -10 and 30. The
    // next lifts them to 0 and 40, so bars that do not fit run over the far end, here to 90, not
    // before 0.
    for (int i = int(bars.size()) - 1; i >= 0; --i) {
        if (bars[size_t(i)]->FullSize()) continue;
        r -= lengthOf(bars[size_t(i)]);
        if (r < p[size_t(i)]) p[size_t(i)] = r;
        r = p[size_t(i)];
    }
    end = 0;
    for (size_t i = 0; i < bars.size(); ++i) {
        if (bars[i]->FullSize()) continue;
        if (p[i] < end) p[i] = end;
        end = p[i] + lengthOf(bars[i]);
    }
    for (size_t i = 0; i < bars.size(); ++i) {
        // Without a clip request DockPos keeps the wanted position, so bars squeezed by a short
        // dock move back when it grows.
        if (clipPending_) bars[i]->SetRowAndPos(row, p[i]);
        placed_[bars[i]] = p[i];
    }
}

void TDkDock::ResizeAlongEdge(int thickness) {
    bool vertical = DockKindOf(this) == dkVertical;
    int size = thickness + (vertical ? EdgeWidth() : EdgeHeight());
    // Bottom and right docks shift their origin so that their outer edge stays put: Top 400,
    // height 26 and a new size of 52 give Top 374.
    switch (Align) {
    case alTop: SetBounds(Left(), Top(), Width(), size); break;
    case alLeft: SetBounds(Left(), Top(), size, Height()); break;
    case alBottom: SetBounds(Left(), Top() + Height() - size, Width(), size); break;
    case alRight: SetBounds(Left() + Width() - size, Top(), size, Height()); break;
    default: break;
    }
}

void TDkDock::AlignControls(TControl*, TRect&) { ArrangeBars(false); }

void TDkDock::Resize() {
    if (OnResize) OnResize(this);
}

void TDkDock::Moved() {
    // The tiles follow the parent's grid, so a moved dock has to show another part of the pattern.
    if (HasBackground()) RepaintBackgrounds();
}

// Membership -----------------------------------------------------------------

void TDkDock::RegisterBar(TDkCustomToolWindow* bar, bool add) {
    if (destroying_ || !bar) return;
    if (add) {
        if (!Contains(registeredBars_, bar)) {
            registeredBars_.push_back(bar);
            FreeNotification(bar);
        }
    } else {
        Remove(registeredBars_, bar);
    }
    // Needed for a removal as well: a bar no longer registered also leaves shownBars_ here.
    UpdateShownBar(bar, false);
}

void TDkDock::UpdateShownBar(TDkCustomToolWindow* bar, bool forceRemove) {
    if (destroying_ || !bar) return;
    bool shown = !forceRemove && Contains(registeredBars_, bar) && bar->Parent() == this && bar->Visible();
    bool was = Contains(shownBars_, bar);
    if (shown == was) return;
    if (shown)
        shownBars_.push_back(bar);
    else
        Remove(shownBars_, bar);
    // The lists are already updated here, and the event comes last. Under a lock the handler runs
    // before the deferred arrangement.
    ArrangeBars(false);
    if (OnInsertRemoveBar) OnInsertRemoveBar(this, shown, bar);
}

void TDkDock::Notification(TControl* removed) {
    auto* bar = dynamic_cast<TDkCustomToolWindow*>(removed);
    if (!bar) {
        // A bar in its last moments is no longer a bar to the type system.
        auto same = [removed](TDkCustomToolWindow* b) { return static_cast<TControl*>(b) == removed; };
        registeredBars_.erase(std::remove_if(registeredBars_.begin(), registeredBars_.end(), same),
                              registeredBars_.end());
        shownBars_.erase(std::remove_if(shownBars_.begin(), shownBars_.end(), same), shownBars_.end());
        return;
    }
    Remove(registeredBars_, bar);
    Remove(shownBars_, bar);
}

// Row geometry -----------------------------------------------------------------

int TDkDock::MaxRowNumber() const {
    // With no bars the result is -1, so adding 1 gives the row count and loops up to it do
    // nothing.
    int highest = -1;
    for (TDkCustomToolWindow* bar : registeredBars_) highest = std::max(highest, bar->DockRow());
    return highest;
}

int TDkDock::RowThickness(int row, TDkCustomToolWindow* bar) const {
    if (row >= 0 && row < int(rowThicknesses_.size()) && rowThicknesses_[size_t(row)] != 0)
        return rowThicknesses_[size_t(row)];
    return bar ? bar->GetDockedThickness(DockKindOf(this)) : 0;
}

// The 5 pixels on either side of a row border ask for a new row there. With two rows of thickness
// 22, offsets below 5 insert at 0, 5 to 20 hit row 0, 21 to 30 insert at 1, 31 to 46 hit row 1 and
// 47 to 56 insert at 2. From 57 on the result is row 2 without insert. Rows showing nothing are
// skipped.
int TDkDock::RowAtPoint(int offset, bool& insert) const {
    insert = false;
    int b = 0;
    int highest = MaxRowNumber();
    for (int i = 0; i <= highest + 1; ++i) {
        bool exists = i <= highest;
        int t = exists && i < int(rowThicknesses_.size()) ? rowThicknesses_[size_t(i)] : 0;
        if (exists && t == 0) continue;
        bool unbounded = !exists;
        int end = b + t + 4;
        if (offset < b + 5) {
            insert = true;
            return i;
        }
        if (unbounded || offset < end - 5) return i;
        b = end;
    }
    return highest + 1;
}

// Plain lookup without insert zones: with thicknesses 22 and 22, offset 25 is row 0, 26 is row 1
// and 52 is 2, one past the last.
int TDkDock::RowIndexAtOffset(int offset) const {
    int s = 0;
    int highest = MaxRowNumber();
    for (int i = 0; i <= highest; ++i) {
        int t = i < int(rowThicknesses_.size()) ? rowThicknesses_[size_t(i)] : 0;
        if (t == 0) continue;
        s += t + 4;
        if (s > offset) return i;
    }
    return highest + 1;
}

int TDkDock::CountBarsInRow(int row, const TDkCustomToolWindow* except) const {
    int n = 0;
    for (TDkCustomToolWindow* bar : registeredBars_)
        if (bar != except && bar->DockRow() == row) ++n;
    return n;
}

void TDkDock::InsertRow(int row) {
    // Leaves the row empty for the caller to fill; an arrangement before that would close it again
    // in RemoveEmptyRows.
    for (TDkCustomToolWindow* bar : registeredBars_)
        if (bar->DockRow() >= row) bar->SetRowAndPos(bar->DockRow() + 1, bar->DockPos());
}

// Painting ---------------------------------------------------------------------

bool TDkDock::HasBackground() const {
    return const_cast<TBitmap&>(background_).Width() > 0 && const_cast<TBitmap&>(background_).Height() > 0;
}

void TDkDock::TileBackground(TCanvas& canvas, const TRect& area, TPoint originInParent) {
    if (!HasBackground()) return;
    int bw = background_.Width(), bh = background_.Height();
    // The % operator keeps the dividend's sign, so -3 % 16 is -3; this gives 13, and tiling never
    // starts after the area's corner.
    auto floorMod = [](int a, int m) { return ((a % m) + m) % m; };
    // Tiles start on the parent's grid, at or before the area's corner.
    int x0 = area.Left - floorMod(originInParent.X + area.Left, bw);
    int y0 = area.Top - floorMod(originInParent.Y + area.Top, bh);
    TBitmap& source = TileSource();
    // Whole tiles inside, the parts of the edge tiles that fall inside.
    for (int x = x0; x < area.Right; x += bw)
        for (int y = y0; y < area.Bottom; y += bh) {
            TRect part = Rect(std::max(x, area.Left), std::max(y, area.Top), std::min(x + bw, area.Right),
                              std::min(y + bh, area.Bottom));
            if (part.Width() <= 0 || part.Height() <= 0) continue;
            // Shifts the part into tile coordinates. With 16 pixel tiles and x at -4, the part
            // from 0 to 12 is copied from 4 to 16.
            canvas.CopyRect(part, source.Canvas(), OffsetRect(part, -x, -y));
        }
}

void TDkDock::RepaintBackgrounds() {
    Invalidate();
    // Bars are invalidated whatever backgroundOnToolbars_ says, since switching it off must
    // repaint them too.
    for (TDkCustomToolWindow* bar : shownBars_) bar->Invalidate();
}

void TDkDock::Paint() {
    TCanvas& c = Canvas();
    TRect f = NonClientFrame();
    if (HasBackground())
        TileBackground(c, Rect(f.Left, f.Top, Width() - f.Right, Height() - f.Bottom), Point(Left(), Top()));
    if (boundLines_ == 0 || shownBars_.empty()) return;
    TRect r = Rect(0, 0, Width(), Height());
    auto line = [&](const TRect& l, TColor color) {
        c.Brush = TBrush{color, bsSolid};
        c.FillRect(l);
    };
    // Each line shortens r for the next, so no corner is painted twice: with all four, the top
    // line has both upper corners and the left line the lower left one.
    if (boundLines_ & BoundLineBit(blTop)) {
        line(Rect(r.Left, r.Top, r.Right, r.Top + 1), clBtnShadow);
        ++r.Top;
    }
    if (boundLines_ & BoundLineBit(blLeft)) {
        line(Rect(r.Left, r.Top, r.Left + 1, r.Bottom), clBtnShadow);
        ++r.Left;
    }
    if (boundLines_ & BoundLineBit(blBottom)) {
        line(Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom), clBtnHighlight);
        --r.Bottom;
    }
    if (boundLines_ & BoundLineBit(blRight))
        line(Rect(r.Right - 1, r.Top, r.Right, r.Bottom), clBtnHighlight);
}
