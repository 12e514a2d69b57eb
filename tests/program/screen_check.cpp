/*
 * Checks a running Qt program's screens for layout and language faults: windows off the screen,
 * cut-off captions, overlapping widgets, and English texts where the chosen language has its own.
 * The constructor must run first, as it reads the language files into two sets of normalised
 * texts, the English ones that have been replaced and the language's own. Look then takes the
 * visible top-level windows, descends through child windows and widgets, and hands the texts it
 * meets to LookAtText. Controls that paint their own texts are drawn again on a recording canvas
 * so that the text boxes can be compared. Findings end in Fault, which stores them with the
 * picture name that Look set last.
 */
#include "screen_check.h"

#include "platform/base/language_code.h"

#include <cxxabi.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextDocument>
#include <QTranslator>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <typeinfo>
#include <vector>

#include "astro/draw/compatibility.h"
#include "astro/draw/degree_dial.h"
#include "astro/draw/group_graph.h"
#include "platform/gui/control_widget.h"
#include "platform/gui/shape.h"
#include "platform/gui/std_controls.h"
#include "ui/charts/chart_tables.h"

namespace {

std::string Trimmed(const std::string& s) {
    // The range [b, e) shrinks from both ends; for an all-blank text b reaches e first and the
    // result is empty. The casts matter because std::isspace is undefined for negative char
    // values.
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::vector<std::string> Lines(const std::string& file) {
    // A file that cannot be opened gives no lines, so a missing language file reads as one without
    // texts.
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // std::getline removes the line feed but leaves the carriage return of a CRLF file, which
        // would otherwise end up in the values.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Worth comparing: a text with at least three letters.
bool Wordy(const std::string& text) {
    int letters = 0;
    // Counts bytes, not characters: "OK" has two and is passed over, while a UTF-8 letter of two
    // bytes already counts twice.
    for (unsigned char c : text)
        if (std::isalpha(c) || c >= 0x80) ++letters;
    return letters >= 3;
}

// Names a widget for the reports. A TControlWidget paints for an owner, so the owner's dynamic
// type is given instead of the Qt class; without an owner, or when demangling fails, the Qt class
// name is used.
std::string ClassOf(const QWidget* w) {
    if (auto* painted = dynamic_cast<const TControlWidget*>(w); painted && painted->owner_) {
        int status = 0;
        // The demangler allocates its result with malloc, hence std::free as the deleter.
        std::unique_ptr<char, void (*)(void*)> name(
            abi::__cxa_demangle(typeid(*painted->owner_).name(), nullptr, nullptr, &status), std::free);
        if (status == 0) return name.get();
    }
    return w->metaObject()->className();
}

// An empty result means that Describe quotes nothing and LookAtChildren skips the language check.
// For a combo box this is just the current text; its entries are looked at separately.
QString TextOf(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    return {};
}

std::string Rect(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

std::string WindowName(const QWidget* window) {
    return ClassOf(window) + " \"" + window->windowTitle().toStdString() + "\"";
}

// The rectangle comes from the caller because its origin differs: LookAtChildren passes window
// coordinates for single widgets and parent coordinates for overlapping siblings.
std::string Describe(const QWidget* w, const QRect& where) {
    std::string text = ClassOf(w);
    const QString shown = TextOf(w);
    if (!shown.isEmpty()) text += " \"" + shown.toStdString() + "\"";
    return text + " at " + Rect(where);
}

// A plain label's text, as drawn (no picture, no rich text).
bool PlainLabel(const QLabel* l) {
    // With AutoText the label itself decides between plain and rich, so the same Qt test is
    // applied to the text here.
    return !l->text().isEmpty() && l->pixmap().isNull() && l->textFormat() != Qt::RichText &&
           !(l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
}

// The rectangle a widget shows its content in, in its parent's coordinates:
// for a label the room its text takes, aligned as it is drawn.
QRect ShownRect(QWidget* w) {
    auto* l = qobject_cast<QLabel*>(w);
    // Wrapped, pictured, rich or empty labels, and widgets of other kinds, count with their whole
    // geometry.
    if (!l || !PlainLabel(l) || l->wordWrap()) return w->geometry();
    const QSize extent = CaptionExtentOf(*l);
    const QRect inside = l->contentsRect();
    // The extent is cut to the contents, so a text that is too long does not also reach over its
    // neighbours here. Example: a label at 100,50 sized 200x20 without margins, right-aligned and
    // vertically centred, with a 60x14 text, gives 140,3 inside the label and 240,53 60x14 in the
    // parent.
    const QRect text =
        QStyle::alignedRect(l->layoutDirection(), l->alignment(), extent.boundedTo(inside.size()), inside);
    return text.translated(l->pos());
}

// Widgets whose children are their own parts, not controls of the form.
bool Composite(const QWidget* w) {
    // QScrollArea is an abstract scroll area too but is taken out again, since it holds real form
    // controls; LookAtChildren has its own branch for it.
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           (qobject_cast<const QAbstractScrollArea*>(w) && !qobject_cast<const QScrollArea*>(w)) ||
           qobject_cast<const QTabBar*>(w) || qobject_cast<const QMenuBar*>(w);
}

// Decides in the overlap test whether one widget lying wholly inside another is a fault: it is
// when both show text.
bool ShowsText(const QWidget* w) {
    return (qobject_cast<const QLabel*>(w) && PlainLabel(qobject_cast<const QLabel*>(w))) ||
           (qobject_cast<const QAbstractButton*>(w) &&
            !qobject_cast<const QAbstractButton*>(w)->text().isEmpty());
}

// A canvas over an image that keeps the texts drawn on it with their boxes.
class TTextRecording : public TCanvas {
public:
    // The canvas is given the image by address, so the image has to outlive it; DrawnTexts
    // declares the image first for that reason.
    explicit TTextRecording(QImage& image) : TCanvas(&image) { recordDrawing_ = true; }
    std::vector<TDrawnItem> Texts;

protected:
    void Drawn(const TDrawnItem& item) override {
        if (item.Kind == dkText && !item.Text.empty()) Texts.push_back(item);
    }
};

// The texts a chart control draws itself (a graph, a dial, a table's paint
// box), drawn again at its size on a recording canvas; empty for others.
std::vector<TDrawnItem> DrawnTexts(TControl* control) {
    auto* compatibility = dynamic_cast<TCompatibility*>(control);
    auto* group = dynamic_cast<TGroupGraph*>(control);
    auto* dial = dynamic_cast<TDDial*>(control);
    auto* paintBox = dynamic_cast<TChartPaintBox*>(control);
    // A paint box without a handler has nothing to draw, and calling an empty OnPaint must be
    // avoided.
    if (!compatibility && !group && !dial && !(paintBox && paintBox->OnPaint)) return {};
    // A QImage with a zero side is null and cannot be painted on, so each side is at least 1.
    QImage image(std::max(1, control->Width()), std::max(1, control->Height()), QImage::Format_RGB32);
    TTextRecording canvas(image);
    // The layout uses the same client rectangle that LookAtDrawnTexts later takes as the bounds,
    // so boxes and bounds share one origin. Layout acts on the live control, not on a copy.
    const TRect client = control->ClientRect();
    if (compatibility) {
        compatibility->Layout(client);
        compatibility->DrawGraph(canvas);
    } else if (group) {
        group->Layout(client);
        group->DrawGraph(canvas);
    } else if (dial) {
        dial->Layout(TRect{0, 10, client.Right, client.Bottom});
        dial->DrawDial(canvas);
    } else {
        paintBox->OnPaint(canvas);
    }
    return canvas.Texts;
}

std::string Quoted(const TDrawnItem& t) {
    return "\"" + t.Text + "\" at " + std::to_string(t.Rect.Left) + "," + std::to_string(t.Rect.Top) + " " +
           std::to_string(t.Rect.Width()) + "x" + std::to_string(t.Rect.Height());
}

}  // namespace

// Brings a text to the form in which stored and displayed texts are compared: no accelerator
// marks, outer blanks or closing dots and colons. "&Save As..." becomes "Save As". Both sides of a
// comparison must pass through here, or equal captions would differ.
std::string ComparableText(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips the mark and keeps the character after it, so "&&" yields one "&"; an ampersand at
        // the very end stays.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        plain += text[i];
    }
    plain = Trimmed(plain);
    // The single ellipsis character takes three bytes in UTF-8, so it is compared and cut as
    // three.
    const std::string ellipsis = "\xE2\x80\xA6";
    // Repeats because removing one ending can bare another: "Name :" loses the colon, then the
    // blank. A text made of dots alone ends up empty.
    for (;;) {
        if (!plain.empty() && (plain.back() == '.' || plain.back() == ':'))
            plain.pop_back();
        else if (plain.size() >= 3 && plain.compare(plain.size() - 3, 3, ellipsis) == 0)
            plain.resize(plain.size() - 3);
        else
            break;
        plain = Trimmed(plain);
    }
    return plain;
}

// Reads the two text sources of one language: numbered strings, and captions keyed by section and
// name. Lines that are empty, start with ';' or lack '=' are passed over, and a repeated key keeps
// its last value.
TLanguageTexts TLanguageTexts::Read(const std::string& sourceFolder, const std::string& code) {
    TLanguageTexts texts;
    for (const std::string& line : Lines(sourceFolder + "/data/strings/" + code + ".txt")) {
        if (line.empty() || line[0] == ';') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        // One quote is taken from each end, so 12="Open" is stored as Open under 12.
        if (!value.empty() && value.front() == '"') value.erase(0, 1);
        if (!value.empty() && value.back() == '"') value.pop_back();
        texts.Strings[std::atoi(line.substr(0, eq).c_str())] = value;
    }
    std::string section;
    for (const std::string& raw : Lines(sourceFolder + "/data/program/Language/" + code + ".INI")) {
        const std::string line = Trimmed(raw);
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[') {
            // The brackets stay in the section name and so in the keys: Caption under [Main]
            // becomes "[main]/caption".
            section = line;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = section + "/" + Trimmed(line.substr(0, eq));
        // Lower case lets the same key match between two language files that spell it with
        // different capitals.
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        // Trimming comes before the quote test, so blanks outside the quotes go while those inside
        // remain.
        std::string value = Trimmed(line.substr(eq + 1));
        // Quotes keep the blanks at the ends of a caption.
        if (!value.empty() && value[0] == '"')
            value = value.size() >= 2 ? value.substr(1, value.size() - 2) : "";
        texts.Captions[key] = value;
    }
    return texts;
}

namespace {

// The toolkit's English texts of the dialogs the program shows (file, colour,
// font and message dialogs, their buttons and the edits' context menus), by
// context: the texts the program folder's own toolkit translation covers.
std::vector<std::pair<std::string, std::string>> ToolkitTexts(const std::string& sourceFolder) {
    QFile file(QString::fromStdString(sourceFolder + "/data/translations/qtbase_el.ts"));
    std::vector<std::pair<std::string, std::string>> texts;
    // Without the file the list is empty and the toolkit's texts are simply not checked.
    if (!file.open(QIODevice::ReadOnly)) return texts;
    QXmlStreamReader xml(&file);
    // Holds the latest name element, which in a .ts file precedes the messages of its context;
    // each source text is paired with it.
    std::string context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"name")
            context = xml.readElementText().toStdString();
        else if (xml.name() == u"source")
            texts.emplace_back(context, xml.readElementText().toStdString());
    }
    return texts;
}

}  // namespace

TScreenCheck::TScreenCheck(const std::string& sourceFolder, const std::string& language) {
    // For English both sets stay empty, so IsForeign answers false for every text while the layout
    // checks still work.
    if (language == "UK" || language == "US") return;
    const TLanguageTexts english = TLanguageTexts::Read(sourceFolder, "UK");
    const TLanguageTexts own = TLanguageTexts::Read(sourceFolder, language);
    // The language's texts are gathered without regard to their keys. If English "Start" is
    // replaced under one number but is the language's own word under another, seeing it on screen
    // is no fault.
    for (const auto& [id, text] : own.Strings) own_.insert(ComparableText(text));
    for (const auto& [key, text] : own.Captions) own_.insert(ComparableText(text));
    // The language menu names each language in its own words (text 830 + its
    // number in that language's strings; American English in the English ones).
    const char* const menuLanguages[] = {"DK", "UK", "FR", "GE", "GR", "IT", "BR",
                                         "SP", "SW", "FI", "DU", "NR", "UK", "HU"};
    for (int tag = 1; tag <= 14; ++tag) {
        // Tags count from 1 and the array from 0: tag 1 takes text 831 from DK, and tag 13 takes
        // text 843 from UK, which appears twice.
        const TLanguageTexts named = TLanguageTexts::Read(sourceFolder, menuLanguages[tag - 1]);
        if (const auto it = named.Strings.find(830 + tag); it != named.Strings.end())
            own_.insert(ComparableText(it->second));
    }
    // Enters an English text in english_ together with what should stand in its place. emplace
    // keeps an existing entry, so when a text occurs several times the first source wins: numbered
    // strings, then the dictionary, then the toolkit.
    const auto replaced = [this](const std::string& english, const std::string* own,
                                 const std::string& name) {
        const std::string shown = ComparableText(english);
        // Very short texts would match by chance across languages.
        if (!Wordy(shown)) return;
        if (!own)
            english_.emplace(shown, "nothing (" + name + " has no text of the language)");
        else if (ComparableText(*own) != shown)
            english_.emplace(shown, "\"" + *own + "\" (" + name + ")");
    };
    // Runs over the English side, so a text missing from the language is noticed; it is entered as
    // "nothing".
    for (const auto& [id, text] : english.Strings) {
        const auto it = own.Strings.find(id);
        replaced(text, it == own.Strings.end() ? nullptr : &it->second, "text " + std::to_string(id));
    }
    for (const auto& [key, text] : english.Captions) {
        const auto it = own.Captions.find(key);
        replaced(text, it == own.Captions.end() ? nullptr : &it->second, "dictionary " + key);
    }
    // The toolkit's dialogs: its English where the language's toolkit
    // translation (the program folder's own, else the system's) says otherwise.
    QTranslator toolkit;
    const QString name = QString::fromStdString("qtbase_" + IsoLanguageOf(language));
    // The second load is tried just when the first fails. With neither translation the toolkit's
    // texts are left out, while the entries made above remain.
    if (!toolkit.load(name, QString::fromStdString(std::string(ZID_PROGRAM_DIR) + "/translations")) &&
        !toolkit.load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    for (const auto& [context, text] : ToolkitTexts(sourceFolder)) {
        const std::string translated = toolkit.translate(context.c_str(), text.c_str()).toStdString();
        // QTranslator gives an empty result for a text it lacks; the toolkit's own gaps are
        // therefore not held against the program.
        if (translated.empty()) continue;
        own_.insert(ComparableText(translated));
        replaced(text, &translated, "the toolkit's " + context);
    }
}

// A text is foreign when it is a known, replaced English text and not also a text of the language.
// Unknown texts, such as typed data, pass.
bool TScreenCheck::IsForeign(const std::string& text) const {
    const std::string shown = ComparableText(text);
    return english_.count(shown) && !own_.count(shown);
}

void TScreenCheck::Fault(const std::string& what) { faults_.emplace(what, picture_); }

void TScreenCheck::LookAtText(const std::string& where, const std::string& text) {
    // This test also guards the lookup below: at() would throw for a text that is not in english_.
    if (!IsForeign(text)) return;
    Fault(where + ": \"" + text + "\" is English; the language says " + english_.at(ComparableText(text)));
}

void TScreenCheck::Look(const std::string& picture) {
    // Must be set before any check, since Fault stores it with each finding.
    picture_ = picture;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            // One pixel of slack on each side: a 1920x1080 screen at 0,0 accepts anything within
            // -1,-1 1922x1082.
            if (!screen.adjusted(-1, -1, 1, 1).contains(menu->geometry()))
                Fault("the pop-up menu at " + Rect(menu->geometry()) + " leaves the screen " + Rect(screen));
            for (QAction* a : menu->actions())
                if (a->isVisible()) LookAtText("pop-up menu", a->text().toStdString());
            continue;
        }
        // A frame the window manager drew around the window counts as its
        // part; a pixel more is the rounding of a fractional scale.
        // (A window the window manager has not framed yet has no frame.)
        const QRect frame = w->frameGeometry().isEmpty() ? w->geometry() : w->frameGeometry();
        if (!screen.adjusted(-1, -1, 1, 1).contains(frame))
            Fault(WindowName(w) + " at " + Rect(frame) + " (its client at " + Rect(w->geometry()) +
                  ") leaves the screen " + Rect(screen));
        LookAtWindow(w, false);
        for (QMdiArea* area : w->findChildren<QMdiArea*>()) {
            // Child windows are placed relative to the area's viewport, so its rect, which starts
            // at 0,0, is the right bound.
            const QRect room = area->viewport()->rect();
            for (QMdiSubWindow* child : area->subWindowList()) {
                if (!child->isVisible() || child->isMinimized() || !child->widget()) continue;
                if (!room.adjusted(-2, -2, 2, 2).contains(child->geometry()))
                    Fault(WindowName(child) + " at " + Rect(child->geometry()) +
                          " leaves the main window's area " + Rect(room));
                // Passes the inner widget, with the flag telling LookAtWindow to take the title
                // from the surrounding child window. LookAtChildren skips QMdiSubWindow, so these
                // contents are not visited twice.
                LookAtWindow(child->widget(), true);
            }
        }
        if (auto* bar = w->findChild<QMenuBar*>()) {
            // A work list that grows as submenus turn up, which lets closed menus be read without
            // opening them.
            std::vector<QMenu*> menus;
            for (QAction* a : bar->actions()) {
                LookAtText("the menu bar", a->text().toStdString());
                if (a->menu()) menus.push_back(a->menu());
            }
            // Goes by index because push_back inside the loop may move the vector's storage and
            // would invalidate iterators.
            for (std::size_t i = 0; i < menus.size(); ++i)
                for (QAction* a : menus[i]->actions()) {
                    if (!a->isVisible() || a->isSeparator()) continue;
                    LookAtText("the menu \"" + menus[i]->title().toStdString() + "\"",
                               a->text().toStdString());
                    if (a->menu()) menus.push_back(a->menu());
                }
        }
    }
}

void TScreenCheck::LookAtDrawnTexts(const std::string& what, TControl& control) {
    const std::vector<TDrawnItem> texts = DrawnTexts(&control);
    const TRect client = control.ClientRect();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const TRect& a = texts[i].Rect;
        if (a.Left < client.Left - 1 || a.Top < client.Top - 1 || a.Right > client.Right + 1 ||
            a.Bottom > client.Bottom + 1)
            Fault(what + " draws " + Quoted(texts[i]) + " out of its " + std::to_string(client.Width()) +
                  "x" + std::to_string(client.Height()));
        // Starting at i + 1 compares each pair once.
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            // The shared part must exceed 2 in both directions: a box ending at 50 and another
            // starting at 48 share 2 and pass, while a start at 47 gives 3 and counts if the
            // heights overlap as much.
            const TRect& b = texts[j].Rect;
            if (a == b && texts[i].Text == texts[j].Text) continue;  // one text drawn in parts
            // Cells touch; ink overlaps when the boxes share more than a pixel each way.
            if (std::min(a.Right, b.Right) - std::max(a.Left, b.Left) > 2 &&
                std::min(a.Bottom, b.Bottom) - std::max(a.Top, b.Top) > 2)
                Fault(what + " draws " + Quoted(texts[i]) + " over " + Quoted(texts[j]));
        }
    }
}

void TScreenCheck::LookAtWindow(QWidget* window, bool childWindow) {
    // With childWindow set, the widget must have a parent, as the title is read from there.
    const std::string name = WindowName(childWindow ? window->parentWidget() : window);
    LookAtText(name + " title", (childWindow ? window->parentWidget() : window)->windowTitle().toStdString());
    LookAtChildren(window, window, false);
}

// Checks one level of widgets and recurses. The window stays the same throughout as origin and
// bound, parent is the level being walked, and scrolled tells that a scroll area lies in between.
void TScreenCheck::LookAtChildren(QWidget* window, QWidget* parent, bool scrolled) {
    const std::string name =
        WindowName(qobject_cast<QMdiSubWindow*>(window->parentWidget()) ? window->parentWidget() : window);
    std::vector<QWidget*> kids;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Hidden widgets drop out with all they contain. Separate windows are left to Look, and an
        // empty widget has nothing to cut off or overlap.
        if (!w || !w->isVisible() || w->isWindow() || qobject_cast<QMdiSubWindow*>(w) || w->width() <= 0 ||
            w->height() <= 0)
            continue;
        kids.push_back(w);
    }
    for (QWidget* w : kids) {
        // mapTo requires window to be an ancestor of the widget, which holds because the walk
        // starts at its children.
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        const std::string what = name + " > " + Describe(w, inWindow);
        // Cut-off texts.
        bool check = qobject_cast<QPushButton*>(w) || qobject_cast<QGroupBox*>(w) ||
                     w->inherits("QCheckBox") || w->inherits("QRadioButton");
        // Replaces the result above for labels, since the needed size is compared for plain text
        // alone.
        if (auto* l = qobject_cast<QLabel*>(w)) check = PlainLabel(l);
        if (check) {
            const QSize need = CaptionExtentOf(*w);
            // A label's text has just the room inside its margins; the others are measured against
            // their full size.
            const QSize room = qobject_cast<QLabel*>(w) ? w->contentsRect().size() : w->size();
            if (need.width() > room.width() || need.height() > room.height())
                Fault(what + " needs " + std::to_string(need.width()) + "x" + std::to_string(need.height()));
        }
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->currentText().isEmpty()) {
            // The style works out the edit field from this option, so it must carry the combo
            // box's size and whether it is editable; the arrow's share is then not counted as room
            // for text.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, combo);
            const int need = combo->fontMetrics().horizontalAdvance(combo->currentText());
            // Two pixels are tolerated: in a field of 80, a text of 82 passes and one of 83 is
            // reported.
            if (need > field.width() + 2)
                Fault(what + " shows its text in " + std::to_string(field.width()) + " of " +
                      std::to_string(need) + " pixels");
        }
        if (auto* painted = dynamic_cast<TControlWidget*>(w))
            if (auto* tabs = dynamic_cast<TTabSet*>(painted->owner_)) {
                TCanvas& canvas = tabs->Canvas();
                // The extent depends on the font, so the tab set's own font is put on the canvas
                // before measuring.
                canvas.Font = tabs->Font;
                for (int t = 0; t < int(tabs->Tabs.size()); ++t) {
                    const std::string& tab = tabs->Tabs[std::size_t(t)];
                    LookAtText(what + " tab", tab);
                    // Four pixels are added to the width: a caption 56 wide needs a tab of 60.
                    const TSize s = canvas.TextExtent(ShownCaption(tab));
                    const TRect b = tabs->TabBounds(t);
                    if (s.cx + 4 > b.Right - b.Left || s.cy > tabs->Height())
                        Fault(what + " tab \"" + tab + "\" needs " + std::to_string(s.cx + 4) + "x" +
                              std::to_string(s.cy));
                }
            }
        // Texts a control draws itself: inside it and apart from each other.
        if (auto* painted = dynamic_cast<TControlWidget*>(w); painted && painted->owner_)
            LookAtDrawnTexts(what, *painted->owner_);
        // Texts of another language.
        const QString text = TextOf(w);
        if (!text.isEmpty()) LookAtText(what, text.toStdString());
        // Entries are checked even while the list is closed, as TextOf sees just the current one.
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                LookAtText(what + " entry", combo->itemText(i).toStdString());
        if (auto* list = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < list->count(); ++i)
                LookAtText(what + " entry", list->item(i)->text().toStdString());
        if (auto* tree = qobject_cast<QTreeWidget*>(w))
            for (int c = 0; c < tree->columnCount(); ++c)
                LookAtText(what + " heading", tree->headerItem()->text(c).toStdString());
        // Out of its window (a scrolled control scrolls into view).
        if (!scrolled && !window->rect().adjusted(-1, -1, 1, 1).contains(inWindow))
            Fault(what + " leaves its window (" + std::to_string(window->width()) + "x" +
                  std::to_string(window->height()) + ")");
        // The content widget is walked directly with scrolled set, because it may well be larger
        // than the window. The flag is handed on to deeper levels, which switches off the bounds
        // test for them but not the others.
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            if (area->widget()) LookAtChildren(window, area->widget(), true);
        } else if (!Composite(w)) {
            LookAtChildren(window, w, scrolled);
        }
    }
    // Siblings over each other.
    for (std::size_t i = 0; i < kids.size(); ++i)
        for (std::size_t j = i + 1; j < kids.size(); ++j) {
            // Siblings share a parent, so these parent coordinates can be compared directly. For
            // plain labels the text's own room counts, so empty label space over a neighbour is no
            // overlap.
            const QRect a = ShownRect(kids[i]), b = ShownRect(kids[j]);
            const QRect both = a & b;
            // A shared strip up to two pixels wide or high is accepted as touching; without any
            // overlap the size is zero or less and also ends here.
            if (both.width() <= 2 || both.height() <= 2) continue;
            const bool inside = a.contains(b) || b.contains(a);
            // Lying fully inside a sibling is normal for a control on a panel or frame. It is a
            // fault when both show text, as with a label on a captioned button.
            if (inside && !(ShowsText(kids[i]) && ShowsText(kids[j]))) continue;
            Fault(name + ": " + Describe(kids[i], a) + " and " + Describe(kids[j], b) + " overlap");
        }
}
