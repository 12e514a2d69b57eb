/*
 * Loads the numbered interface texts of a language and looks them up. Activation or a change of
 * country runs LoadStrings, which gathers raw lines from one source and passes each to AddLine.
 * Texts lie in texts_ in order of arrival, while index_ maps a number to its position there, so
 * both must be reset together.
 */
#include "appdata/language.h"

#include "appdata/zid_setup.h"
#include "appdata/zid_table.h"
#include "platform/base/code_page.h"
#include "platform/base/conversions.h"
#include "platform/base/ini_file.h"
#include "platform/base/paths.h"
#include "platform/base/streams.h"

namespace {
constexpr int HelpTextsKey = 11000;
constexpr const char* InstallationFile = "ZAZED.STD";
}  // namespace

// Position 0 is a real entry of texts_, so -1 marks a number without text.
TLanguage::TLanguage() { index_.fill(-1); }

void TLanguage::SetActive(bool value) {
    if (value == active_) return;
    if (!value) {
        active_ = false;
        return;
    }
    // Set before loading, so an exception from LoadStrings leaves the object active.
    active_ = true;
    active_ = !country_.empty() && LoadStrings();
    if (active_ && OnChange) OnChange(*this);
}

void TLanguage::SetCountry(const std::string& value) {
    const std::string code = value.substr(0, 2);
    if (code == country_) return;
    // Read before the texts load, so an OnChange handler already sees the new screen font.
    ReadScreenSettings();
    if (!active_) {
        country_ = code;
        return;
    }
    const std::string old = country_;
    country_ = code;
    if (LoadStrings()) {
        if (OnChange) OnChange(*this);
    } else {
        country_ = old;
    }
}

void TLanguage::ReadScreenSettings() {
    TIniFile ini(ProgramFolder() + InstallationFile);
    const std::string font = ini.ReadString("Screen", "Font", "");
    if (font != screenFontName_) screenFontName_ = font;
    screenBold_ = ini.ReadBool("Screen", "Bold", true);
    screenFontSize_ = ini.ReadInteger("Screen", "Size", -1);
    screenCharset_ = static_cast<TFontCharset>(ini.ReadInteger("Screen", "CharSet", DEFAULT_CHARSET));
    if (Setup) Setup->CharSet = screenCharset_;
}

std::string TLanguage::GetText(int id) const {
    if (id < 0 || id > MaxTextId || index_[static_cast<size_t>(id)] < 0) return {};
    return texts_.At(index_[static_cast<size_t>(id)]);
}

bool TLanguage::LoadStrings() {
    texts_.Clear();
    index_.fill(-1);
    TStringList lines;
    CollectLines(lines);
    for (int i = 0; i < lines.Count(); ++i) AddLine(lines.At(i));
    // Comes after the last line is added, because Setup is handed this object to take its names
    // from the finished table.
    if (Setup) Setup->TakeOrbSetNames(*this);
    return true;
}

void TLanguage::CollectLines(TStringList& lines) {
    const TCodePage codePage = CodePageOfLanguage(country_);
    if (HelpTable) {
        HelpTable->Open();
        // A missing record ends the search with no lines; the handler and the file are not tried.
        if (!HelpTable->FindKey({HelpTextsKey})) return;
        TMemoryStream stream;
        HelpTable->FieldByName("HelpText")->SaveToStream(stream);
        // Writing left the position at the end, so it goes back to the start before the lines are
        // read.
        stream.SetPosition(0);
        lines.LoadFromStream(stream, codePage);
    } else if (OnGetTokens) {
        TMemoryStream stream;
        OnGetTokens(*this, country_, stream);
        stream.SetPosition(0);
        lines.LoadFromStream(stream, codePage);
    } else {
        const std::string file = ProgramFolder() + "menu-" + country_ + ".TXT";
        if (FileExists(file)) lines.LoadFromFile(file, codePage);
    }
}

void TLanguage::AddLine(const std::string& line) {
    if (line.empty() || line[0] == ';') return;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    int id = 0;
    if (!TryStrToInt(line.substr(0, eq), id) || id < 1 || id > MaxTextId) return;
    // Only the first "=" separates, so the text may contain more: 12="a=b" stores a=b under 12.
    std::string text = line.substr(eq + 1);
    if (!text.empty() && text.front() == '"') text.erase(0, 1);
    // The emptiness test is repeated because a text of one lone quote is already empty here.
    if (!text.empty() && text.back() == '"') text.pop_back();
    int& slot = index_[static_cast<size_t>(id)];
    if (slot >= 0) {
        texts_.Put(slot, text);
    } else {
        slot = texts_.Add(text);
    }
}
