// Symbols, aspect strength, point sounds and pictures, and the video clip of
// the shown entry.
#include <array>
#include <cmath>

#include "appdata/language.h"
#include "astro/draw/glyphs.h"
#include "astro/draw/wheel.h"
#include "astro/horoscope.h"
#include "platform/base/exceptions.h"
#include "platform/base/paths.h"
#include "ui/interp/code_helpers.h"
#include "ui/interp/interp_win.h"

namespace {

// Maximum orb in degrees of aspect slots 0..12.
constexpr std::array<double, 13> MaxOrb = {14, 1, 1.5, 3, 6, 1, 8, 1, 10, 3, 1.5, 1, 12};

bool IsHouseCode(const std::string& q) { return q.size() == 2 && q >= "01" && q <= "12"; }

bool HasMediaFiles(const std::string& p) {
    for (const char* c : {"SU", "MO", "ME", "MA", "VE", "AS", "MC"})
        if (p == c) return true;
    return false;
}

struct TPointMedia {
    std::string Sound, Icon;  // resolved names of existing files, else empty
};

TPointMedia MediaOf(const std::string& p, const std::string& tone) {
    TPointMedia m;
    if (!HasMediaFiles(p)) return m;
    const std::string suffix = tone == "-" ? "-Neg" : "-Pos";
    const std::string sound = ProgramFolder() + "Sound\\" + p + suffix + ".Wav";
    const std::string icon = ProgramFolder() + "bmps\\" + p + suffix + ".ico";
    if (FileExists(sound)) m.Sound = ResolvePath(sound);
    if (FileExists(icon)) m.Icon = ResolvePath(icon);
    return m;
}

}  // namespace

int AspectStrength(long double deviation, int slot) {
    if (slot < 0 || slot > 12) return 0;
    return 100 - int(std::trunc(double(deviation) / 0.6 / MaxOrb[std::size_t(slot)]));
}

std::string TInterpWin::CodeGlyph(const std::string& code) const {
    const TLanguage& lang = main_.Language();
    if (const int s = SignCodeToNumber(code)) return GlyphText(lang.SignGlyph(s - 1));
    for (int i = 0; i < 12; ++i)
        if (code == PointCodes[std::size_t(i)]) return GlyphText(lang.PlanetGlyph(i));
    const std::pair<const char*, int> angles[] = {{"AS", 33}, {"MC", 35}, {"DS", 34}, {"IC", 36}, {"DR", 38}};
    for (auto [c, n] : angles)
        if (code == c) return GlyphText(TLanguage::SymbolGlyph(n));
    return code;
}

void TInterpWin::ShowEntryMedia(const std::string& code) {
    if (code.empty()) return;
    const cResult r = main_.DecodeInterpretationCode(code, activePartner_);
    const std::string &p = r.Point1, &q = r.Point2;
    THoroscope* h = ChartOf(activePartner_);
    AspectMeter1->SetVisible(false);
    ShowPointMedia("", "", -1, "");
    Label6->SetCaption(main_.Chart(1) ? main_.Chart(1)->FirstName() : "");
    Label13->SetCaption(main_.Chart(2) ? main_.Chart(2)->FirstName() : "");
    if (r.Kind == "Asps") {
        Notebook->SetActivePage("Aspect");
        Label10->SetCaption(CodeGlyph(p));
        Label11->SetCaption(CodeGlyph(q));
        const int slot = h ? h->NatalAspectSlot(p, q) : -1;
        if (slot >= 0) {
            Label12->SetCaption(GlyphText(main_.Language().AspectGlyph(slot)));
            ShowAspectGlyphs(h->NatalAspectIndex(p, q));
        }
    } else {
        if (r.Kind == "Norm" && h) Label8->SetCaption(CodeGlyph(p));
        if (IsHouseCode(q)) {
            Notebook->SetActivePage("Relation");
            Label4->SetCaption(CodeGlyph(p));
            Label9->SetCaption(q[0] == '0' ? q.substr(1) : q);
        } else if (SignCodeToNumber(q)) {
            Notebook->SetActivePage("Relation");
            Label4->SetCaption(CodeGlyph(p));
            Label9->SetCaption(CodeGlyph(q));
        } else {
            Notebook->SetActivePage("Aspect");
            int slot = h ? h->SynastryAspectSlot(p, q) : -1;
            if (slot < 0 && h && h->Partner()) slot = h->Partner()->SynastryAspectSlot(q, p);
            if (slot >= 0) ShowPointMedia(p, r.Aspect, AspectStrength(h->SynastryAspectOrb(p, q), slot), q);
            Label10->SetCaption(CodeGlyph(p));
            Label11->SetCaption(CodeGlyph(q));
            Label12->SetCaption(slot >= 0 ? GlyphText(main_.Language().AspectGlyph(slot)) : "");
        }
    }
    const std::string drive(1, main_.CdDriveLetter());
    if ((p == "MA" || p == "VE") && SignCodeToNumber(q)) {
        main_.SetVideoButtonVisible(true);
        main_.SetVideoClip(drive + ":\\rur-3\\ravo-dur\\" + (p == "MA" ? "Mars" : "Venus") + "\\" + p + q +
                           ".avi");
    } else {
        main_.SetVideoButtonVisible(false);
    }
}

void TInterpWin::ShowPointMedia(const std::string& p, const std::string& tone, int strength,
                                const std::string& q) {
    for (TControl* c : std::initializer_list<TControl*>{Image1, Image1M, Image1R, Image2, Image2M, Image2L,
                                                        AspectMeter1, SoundX, SoundZ})
        c->SetVisible(false);
    waveX_.clear();
    waveZ_.clear();
    if (strength <= 0) return;
    const TPointMedia first = MediaOf(p, tone), second = MediaOf(q, tone);
    auto show = [&](const TPointMedia& m, std::string& wave, TSpeedButton* button,
                    std::array<TImage*, 3> icons) {
        if (m.Sound.empty() && m.Icon.empty()) return;
        wave = m.Sound;
        button->SetVisible(true);
        if (!m.Icon.empty())
            for (TImage* i : icons) i->LoadFromFile(m.Icon);
        icons[0]->SetVisible(true);
        icons[1]->SetVisible(strength >= 50);
        icons[2]->SetVisible(strength >= 75);
    };
    show(first, waveX_, SoundX, {Image1, Image1M, Image1R});
    show(second, waveZ_, SoundZ, {Image2, Image2M, Image2L});
}

void TInterpWin::PlayTimes(const std::string& wave, int times) {
    if (wave.empty()) return;
    try {
        main_.Player().SetWaveName(wave);
        for (int i = 0; i < times; ++i) main_.Player().Play();
    } catch (const EAbort&) {
        // no sound device: the sound is passed over
    }
}

void TInterpWin::PlaySoundX(TControl*) {
    PlayTimes(waveX_, Image1R->Visible() ? 3 : Image1M->Visible() ? 2 : 1);
}

void TInterpWin::SoundZClick(TControl*) {
    PlayTimes(waveZ_, Image2L->Visible() ? 3 : Image2M->Visible() ? 2 : 1);
}

void TInterpWin::ShowAspectSymbol(int k) { ShowAspectGlyphs(k); }

void TInterpWin::ShowAspectGlyphs(int k) {
    AspectMeter1->SetVisible(true);
    THoroscope* h = ChartOf(main_.ActivePartner());
    if (!h) {
        AspectMeter1->SetProgress(0);
        for (TImage* i : {Image1, Image1M, Image1R, Image2, Image2M, Image2L}) i->SetVisible(false);
    } else {
        int p1 = 0, p2 = 0;
        AspectSlot slot = 0;
        long double deviation = 0;
        if (h->GetAspect(k, p1, p2, slot, deviation)) {
            Label10->Font.Color = clBlue;
            Label11->Font.Color = clBlue;
            Label12->Font.Color = clNavy;
            Label12->SetCaption(GlyphText(main_.Language().AspectGlyph(slot)));
            AspectMeter1->SetProgress(AspectStrength(deviation, slot));
        }
    }
    Notebook->SetActivePage("Aspect");
}

// ---- symbol setters

void TInterpWin::ShowPlanetSymbol(int n) {
    Label6->SetCaption(main_.Chart(1)->FirstName());
    Label13->SetCaption(main_.Chart(2)->FirstName());
    Label8->Font.Color = clBlue;
    Label8->SetCaption(n >= 1 && n <= 12 ? GlyphText(main_.Language().PlanetGlyph(n - 1)) : "");
    Notebook->SetActivePage("Symbol");
}

void TInterpWin::ShowSignSymbol(int n) {
    Label6->SetCaption(main_.Chart(1)->FirstName());
    Label13->SetCaption(main_.Chart(2)->FirstName());
    if (const TWheel* w = main_.Wheel(1); w && n >= 1 && n <= 12) Label8->Font.Color = w->SignColor(n);
    Label8->SetCaption(n >= 1 && n <= 12 ? GlyphText(main_.Language().SignGlyph(n - 1)) : "");
    Notebook->SetActivePage("Symbol");
}

void TInterpWin::ShowHouseSymbol(int n) {
    Label6->SetCaption(main_.Chart(1)->FirstName());
    Label13->SetCaption(main_.Chart(2)->FirstName());
    ShowCuspSymbol(n);
}

void TInterpWin::ShowCuspSymbol(int n) {
    Label8->Font.Color = clGreen;
    Label8->SetCaption(std::to_string(n));
    Notebook->SetActivePage("Symbol");
}

void TInterpWin::ShowPlanetInSign(int p, int s) {
    Label6->SetCaption(main_.Chart(1)->FirstName());
    Label13->SetCaption(main_.Chart(2)->FirstName());
    Label4->Font.Color = clBlue;
    Label4->SetCaption(p >= 1 && p <= 12 ? GlyphText(main_.Language().PlanetGlyph(p - 1)) : "");
    if (const TWheel* w = main_.Wheel(1); w && s >= 1 && s <= 12) Label9->Font.Color = w->SignColor(s);
    Label9->SetCaption(s >= 1 && s <= 12 ? GlyphText(main_.Language().SignGlyph(s - 1)) : "");
    Notebook->SetActivePage("Relation");
}
