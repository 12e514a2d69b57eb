// The chart pages of the print-job driver: twin wheel, double wheel, degree
// dials and the chart layout editor's page, drawn box by box.

#include "astro/draw/degree_dial.h"
#include "astro/draw/glyphs.h"
#include "astro/draw/group_graph.h"
#include "astro/draw/wheel.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "print/zid_printer.h"

const TPrintBox& TZidPrinter::LayoutBox(TPrintBoxKey key) const { return Setup->Box(key); }

// The partner linked to MainChart1 goes before MainChart2, and Chart2 counts only when there is no
// MainChart1. The result may be null, so callers test it.
THoroscope* TZidPrinter::Partner() const {
    if (MainChart1) return MainChart1->Partner() ? MainChart1->Partner() : MainChart2;
    return Chart2;
}

// The clear brush keeps the rectangle from painting over what already lies inside it; the caller's
// brush style is put back afterwards.
void TZidPrinter::Outline(const TRect& r) {
    TCanvas& c = Canvas();
    const TBrushStyle saved = c.Brush.Style;
    c.Brush.Style = bsClear;
    c.Rectangle(r);
    c.Brush.Style = saved;
}

void TZidPrinter::Line(int x1, int y1, int x2, int y2) {
    TCanvas& c = Canvas();
    c.MoveTo(x1, y1);
    c.LineTo(x2, y2);
}

// Marks the page as used even when it is outside the print range, and only then tests the range.
// Callers must repeat that test, since the early return here does not stop them from drawing.
void TZidPrinter::StartChartPage() {
    PageEmpty = false;
    if (!PageInRange()) return;
    TCanvas& c = Canvas();
    c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    c.Brush.Style = bsClear;
    c.Font.Name = SymbolFontName;
    c.Font.Style = 0;
    c.Font.Color = clBlack;
    if (Chart1) {
        // The link is made before any box is drawn, because the tables read partner data through
        // Chart1. A chart is not linked to itself, and an existing link to the same partner is
        // left alone. A null partner is passed on when Chart1 still holds another.
        THoroscope* partner = Partner();
        if (partner != Chart1 && Chart1->Partner() != partner) Chart1->SetPartner(partner);
    }
}

void TZidPrinter::DrawTwinWheelPage() {
    StartChartPage();
    if (!PageInRange()) return;
    auto shown = [&](TPrintBoxKey k) { return LayoutBox(k).Shown; };
    if (shown(pbWheelT)) DrawWheelBox(LayoutBox(pbWheelT), 1);
    if (shown(pbWheelX)) DrawWheelBox(LayoutBox(pbWheelX), 2);
    if (shown(pbPlanetsT)) DrawPlanetTable(LayoutBox(pbPlanetsT), false);
    if (shown(pbPlanetsX)) DrawPlanetTable(LayoutBox(pbPlanetsX), true);
}

void TZidPrinter::DrawDoubleWheelPage() {
    // The number advances before the range test, so a page that is not printed still counts in the
    // numbering.
    SetPageNumber(PageNumber + 1);
    // A page outside the range leaves no sheet behind, so it finishes none.
    if (PageInRange()) NoPageYet = false;
    StartChartPage();
    if (!PageInRange()) return;
    // Has to come before DrawWheelBox, which fetches the picture from Wheel1.
    if (Wheel1 && Wheel1->RelationWheel) Wheel1->SetDualMode(true);
    auto shown = [&](TPrintBoxKey k) { return LayoutBox(k).Shown; };
    if (shown(pbWheelD)) DrawWheelBox(LayoutBox(pbWheelD), 1);
    if (shown(pbInformationD)) DrawPersonBox(LayoutBox(pbInformationD), false);
    if (shown(pbInformationX)) DrawPersonBox(LayoutBox(pbInformationX), true);
    // With a second chart the two boxes show the planets with partner houses and the aspects
    // between the charts; with one chart the same boxes hold its own planets and aspects.
    if (Chart2) {
        if (shown(pbPlanetsD)) DrawPlanetTable(LayoutBox(pbPlanetsD), false);
        if (shown(pbAspectsD)) DrawSynastryGrid(LayoutBox(pbAspectsD));
    } else {
        if (shown(pbPlanetsD)) DrawSinglePlanetTable(LayoutBox(pbPlanetsD));
        if (shown(pbAspectsD)) DrawAspectGrid(LayoutBox(pbAspectsD));
    }
    if (shown(pbPlanetsXD)) DrawPlanetTable(LayoutBox(pbPlanetsXD), true);
}

void TZidPrinter::DrawDegreeDialPage() {
    SetPageNumber(PageNumber + 1);
    StartChartPage();
    if (!PageInRange()) return;
    auto shown = [&](TPrintBoxKey k) { return LayoutBox(k).Shown; };
    if (shown(pbContact)) DrawDialBox(LayoutBox(pbContact), 1);
    if (shown(pbHarmony)) DrawDialBox(LayoutBox(pbHarmony), 2);
    if (shown(pbTension)) DrawDialBox(LayoutBox(pbTension), 3);
    if (shown(pbMode)) DrawGraphBox(LayoutBox(pbMode), 1);
    if (shown(pbElement)) DrawGraphBox(LayoutBox(pbElement), 2);
    if (shown(pbInformationG)) DrawPersonBox(LayoutBox(pbInformationG), false);
    if (shown(pbInformationXG)) DrawPersonBox(LayoutBox(pbInformationXG), true);
}

// Draws whichever boxes the layout shows, whatever page they belong to, and leaves the page number
// as it is. Boxes are drawn in a fixed order, so where two overlap the later one lies on top.
void TZidPrinter::DrawLayoutPage() {
    StartChartPage();
    if (!PageInRange()) return;
    auto shown = [&](TPrintBoxKey k) { return LayoutBox(k).Shown; };
    if (shown(pbContact)) DrawDialBox(LayoutBox(pbContact), 1);
    if (shown(pbHarmony)) DrawDialBox(LayoutBox(pbHarmony), 2);
    if (shown(pbTension)) DrawDialBox(LayoutBox(pbTension), 3);
    if (shown(pbMode)) DrawGraphBox(LayoutBox(pbMode), 1);
    if (shown(pbElement)) DrawGraphBox(LayoutBox(pbElement), 2);
    for (TPrintBoxKey k : {pbWheel, pbWheelT, pbWheelD})
        if (shown(k)) DrawWheelBox(LayoutBox(k), 1);
    if (shown(pbWheelX)) DrawWheelBox(LayoutBox(pbWheelX), 2);
    if (shown(pbInformationS)) DrawBirthDataGrid(LayoutBox(pbInformationS));
    for (TPrintBoxKey k : {pbInformationD, pbInformationT, pbInformationG})
        if (shown(k)) DrawPersonBox(LayoutBox(k), false);
    for (TPrintBoxKey k : {pbInformationX, pbInformationXG})
        if (shown(k)) DrawPersonBox(LayoutBox(k), true);
    if (shown(pbSymbol)) DrawSymbolKey(LayoutBox(pbSymbol));
    if (shown(pbHouses)) DrawHouseTable(LayoutBox(pbHouses));
    // The two cases use different keys: without Chart2 the boxes pbPlanetsT, pbPlanetsD and
    // pbAspectsD stay undrawn even when shown, and pbPlanets and pbAspects take their place.
    if (Chart2) {
        for (TPrintBoxKey k : {pbPlanetsT, pbPlanetsD})
            if (shown(k)) DrawPlanetTable(LayoutBox(k), false);
        if (shown(pbAspectsD)) DrawSynastryGrid(LayoutBox(pbAspectsD));
    } else {
        if (shown(pbPlanets)) DrawSinglePlanetTable(LayoutBox(pbPlanets));
        if (shown(pbAspects)) DrawAspectGrid(LayoutBox(pbAspects));
    }
    for (TPrintBoxKey k : {pbPlanetsX, pbPlanetsXD})
        if (shown(k)) DrawPlanetTable(LayoutBox(k), true);
}

void TZidPrinter::DrawWheelBox(const TPrintBox& box, int wheel) {
    TCanvas& c = Canvas();
    TKeptCanvas kept(c);
    c.Font.Name = SymbolFontName;
    c.Font.Charset = DEFAULT_CHARSET;
    const TRect r = BoxToPixels(box);
    // A missing first wheel still leaves a marked, outlined box, while a missing second wheel
    // leaves neither mark nor frame.
    if (wheel == 1 || (wheel == 2 && Wheel2)) MarkBlock("wheel", r);
    if (wheel == 1) {
        if (Wheel1) {
            Wheel1->Font.Charset = DEFAULT_CHARSET;
            c.StretchDraw(r, Wheel1->Picture());
        } else {
            Outline(r);
        }
    } else if (wheel == 2 && Wheel2) {
        c.StretchDraw(r, Wheel2->Picture());
    }
}

void TZidPrinter::DrawDialBox(const TPrintBox& box, int dial) {
    TDDial* dials[] = {Dial30, Dial60, Dial90};
    if (dial < 1 || dial > 3) return;
    // The picture gives up the top 3 mm to the title: a box at Y 20 with height 63 gets its
    // picture at Y 23 with height 60. The block marked below covers the full box.
    const TRect r = BoxToPixels(box.X, box.Y + 3, box.Width, box.Height - 3);
    TKeptCanvas kept(Canvas());
    // The dial's title stands on its upper frame, in the 3 mm above the picture.
    MarkBlock("dial", BoxToPixels(box));
    if (TDDial* d = dials[dial - 1])
        Canvas().StretchDraw(r, d->Picture());
    else
        Outline(r);
}

void TZidPrinter::DrawGraphBox(const TPrintBox& box, int graph) {
    // Hungarian swaps the name order in the graphs. Without a language the order stays unreversed.
    const bool reverse = Language && Language->Country() == "HU";
    // Both graphs are prepared on each call, whichever one is asked for, and before Picture() is
    // fetched.
    if (ModalityPicture) {
        ModalityPicture->SetColor(clWhite);
        ModalityPicture->SetReverseNames(reverse);
    }
    if (ElementPicture) ElementPicture->SetReverseNames(reverse);
    TGroupGraph* graphs[] = {ModalityPicture, ElementPicture};
    if (graph < 1 || graph > 2) return;
    const TRect r = BoxToPixels(box);
    TKeptCanvas kept(Canvas());
    MarkBlock("graph", r);
    // A graph that was not supplied leaves an empty frame, as with the dials.
    if (TGroupGraph* g = graphs[graph - 1])
        Canvas().StretchDraw(r, g->Picture());
    else
        Outline(r);
}
