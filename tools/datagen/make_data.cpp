// Builds the program folder's data from the plain-text sources under data/:
//   make_data <source folder> <program folder> <rows folder> <zone histories>
// (the zone histories: the output of zone_transitions.py, whose database
// release is written to Data/TZVERSION.TXT).
// The tables' rows go through a TTableWriter (table_writer.h); the text
// files under data/program are copied in their language's code page, and
// the page-layout presets are written by the settings code itself, so they
// hold exactly the keys the program reads and writes.
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "appdata/print_layout.h"
#include "appdata/zid_setup.h"
#include "platform/base/code_page.h"
#include "platform/base/ini_file.h"
#include "tools/datagen/atlas_builder.h"
#include "tools/datagen/datagen_error.h"
#include "tools/datagen/engine_table_writer.h"
#include "tools/datagen/row_file_writer.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EDataGenError("Cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> cols;
    std::string col;
    std::istringstream in(line);
    while (std::getline(in, col, '\t')) cols.push_back(col);
    if (!line.empty() && line.back() == '\t') cols.push_back("");
    return cols;
}

// Rows of a tab-separated source; '#' lines are comments.
std::vector<std::vector<std::string>> ReadRows(const fs::path& path) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& line : Lines(ReadText(path)))
        if (!line.empty() && line[0] != '#') rows.push_back(Columns(line));
    return rows;
}

const TTableLayout& Find(const std::vector<TTableLayout>& layouts, const std::string& name) {
    for (const auto& t : layouts)
        if (t.Name == name) return t;
    throw EDataGenError("No layout for " + name);
}

void WriteTable(TTableWriter& writer, const TTableLayout& layout, int codePage,
                const std::vector<std::vector<std::string>>& rows) {
    writer.Begin(layout, codePage);
    for (const auto& r : rows) writer.Row(r);
    writer.End();
}

// Persons, their groups and the current persons from data/persons.tsv and
// data/groups.tsv.
void BuildPersons(const fs::path& source, TTableWriter& writer) {
    const auto shared = SharedTableLayouts();
    const auto& name = Find(shared, "NAME");
    auto persons = ReadRows(source / "persons.tsv");
    for (auto& p : persons) {
        if (p.size() != name.Columns.size())
            throw EDataGenError("persons.tsv: " + std::to_string(name.Columns.size()) + " columns expected");
    }
    WriteTable(writer, name, cpUtf8, persons);
    std::vector<std::vector<std::string>> current;
    for (size_t i = 0; i < persons.size() && i < 2; ++i) current.push_back({persons[i][0], persons[i][1]});
    WriteTable(writer, Find(shared, "CurrNAME"), cpUtf8, current);
    const auto members = ReadRows(source / "groups.tsv");
    std::vector<std::vector<std::string>> groups;
    for (const auto& m : members) {
        if (m.size() != 3) throw EDataGenError("groups.tsv: group, first name, last name expected");
        if (groups.empty() || groups.back()[0] != m[0]) groups.push_back({m[0]});
    }
    WriteTable(writer, Find(shared, "GROUPS"), cpUtf8, groups);
    std::vector<std::vector<std::string>> links;
    for (const auto& m : members) links.push_back({m[1], m[2], m[0]});
    WriteTable(writer, Find(shared, "NAMEGRPS"), cpUtf8, links);
    WriteTable(writer, Find(shared, "Preferences"), cpUtf8, {{"Defaultlanguage", "UK"}});
}

// The codes of an interpretation text file ("@@ Code<TAB>..." lines).
std::set<std::string> InterpretationCodes(const fs::path& file) {
    std::set<std::string> codes;
    for (const auto& line : Lines(ReadText(file)))
        if (line.rfind("@@ ", 0) == 0) codes.insert(Columns(line.substr(3)).at(0));
    return codes;
}

// The language whose interpretation texts a language shows: its own once
// its file has every code of the English one (a translation still being
// written stays out of the program), English otherwise.
std::string InterpretationLanguage(const fs::path& source, const std::string& code) {
    const fs::path own = source / "interp" / (code + ".txt");
    if (code == "UK" || !fs::exists(own)) return "UK";
    const auto english = InterpretationCodes(source / "interp" / "UK.txt");
    const auto written = InterpretationCodes(own);
    std::size_t missing = 0;
    for (const auto& c : english) missing += written.count(c) == 0;
    if (missing == 0) return code;
    std::cout << code << ": " << english.size() - missing << " of " << english.size()
              << " interpretation texts written; the English ones are used\n";
    return "UK";
}

// The languages the program ships, in the order of its language menu: both
// English ones, and every other language once its interpretation texts hold
// every English code (one still being written stays out of the program).
std::vector<std::string> LanguagesToShip(const fs::path& source) {
    std::vector<std::string> languages;
    for (const char* code :
         {"DK", "UK", "FR", "GE", "GR", "IT", "BR", "SP", "SW", "FI", "DU", "NR", "US", "HU"})
        if (std::string(code) == "UK" || std::string(code) == "US" ||
            InterpretationLanguage(source, code) == code)
            languages.push_back(code);
    return languages;
}

// The six tables of one language.
void BuildLanguage(const fs::path& source, const fs::path& program, const std::string& code,
                   TTableWriter& writer) {
    const auto layouts = LanguageTableLayouts(code);
    const int codePage = CodePageOfLanguage(code);
    auto pick = [&](const char* folder) {
        const fs::path own = source / folder / (code + ".txt");
        return fs::exists(own) ? own : source / folder / "UK.txt";
    };
    // Strings: record 11000 holds the numbered texts, the English ones where
    // the language has none of its own; 11001 the symbol explanation table.
    std::map<int, std::string> numbered;
    auto readStrings = [&](const fs::path& path) {
        for (const auto& line : Lines(ReadText(path))) {
            if (line.empty() || line[0] == ';') continue;
            const auto eq = line.find('=');
            int id = 0;
            const auto [end, ec] =
                std::from_chars(line.data(), line.data() + (eq == std::string::npos ? 0 : eq), id);
            if (eq == std::string::npos || ec != std::errc() || end != line.data() + eq || id < 1 ||
                id > 1600)
                throw EDataGenError(path.string() + ": \"" + line +
                                    "\" is not a number from 1 to 1600, \"=\" and a text");
            numbered[id] = line;
        }
    };
    readStrings(source / "strings" / "UK.txt");
    if (fs::exists(source / "strings" / (code + ".txt"))) readStrings(source / "strings" / (code + ".txt"));
    std::string texts, symbols;
    for (const auto& [id, line] : numbered) texts += line + "\n";
    if (!Utf8FitsCodePage(texts, codePage))
        throw EDataGenError("The strings of " + code + " hold characters outside its code page");
    // The symbol explanation page's table: lines starting with ";" are notes.
    for (const auto& line : Lines(ReadText(pick("symbols"))))
        if (line.empty() || line[0] != ';') symbols += line + "\n";
    if (!Utf8FitsCodePage(symbols, codePage))
        throw EDataGenError("The symbol table of " + code + " holds characters outside its code page");
    WriteTable(writer, layouts[4], codePage, {{"11000", texts}, {"11001", symbols}});
    {
        std::ofstream menu(program / ("menu-" + code + ".TXT"), std::ios::binary | std::ios::trunc);
        menu << Utf8ToCodePage(texts, codePage);
        if (!menu) throw EDataGenError("Cannot write menu-" + code + ".TXT");
    }
    WriteTable(writer, layouts[5], codePage, {});
    // Tips: one a paragraph, numbered from 0 (the tip window draws a number
    // below the row count and finds the tip by it).
    std::vector<std::vector<std::string>> tips;
    std::string tip;
    for (const auto& line : Lines(ReadText(pick("tips")) + "\n")) {
        if (line.empty()) {
            if (!tip.empty()) tips.push_back({std::to_string(tips.size()), tip});
            tip.clear();
        } else if (line[0] != '#') {
            tip += (tip.empty() ? "" : " ") + line;
        }
    }
    WriteTable(writer, layouts[1], codePage, tips);
    // Orb sets: a name line "[Name]" followed by 14 lines of nine orbs.
    std::vector<std::vector<std::string>> names, values;
    // Orb sets: the four sets carry the language's names of texts 1014 to 1017.
    for (const auto& r : ReadRows(pick("orbs"))) {
        if (r.size() == 1 && r[0].size() > 2 && r[0].front() == '[') {
            const int id = 1014 + int(names.size());
            const auto it = numbered.find(id);
            if (id > 1017 || it == numbered.end())
                throw EDataGenError("orbs: more sets than the texts 1014 to 1017 name");
            names.push_back({it->second.substr(it->second.find('=') + 1), "1"});
            continue;
        }
        if (names.empty() || r.size() != 9) throw EDataGenError("orbs: a set name, then rows of nine orbs");
        std::vector<std::string> v{names.back()[0], std::to_string(values.size() % 14 + 1)};
        v.insert(v.end(), r.begin(), r.end());
        values.push_back(v);
    }
    WriteTable(writer, layouts[2], codePage, names);
    WriteTable(writer, layouts[3], codePage, values);
    // Interpretation texts.
    std::vector<std::vector<std::string>> entries;
    // Languages without a complete set of texts of their own show the English ones.
    const fs::path interp = source / "interp" / (InterpretationLanguage(source, code) + ".txt");
    if (fs::exists(interp)) {
        std::vector<std::string> entry;
        for (const auto& line : Lines(ReadText(interp) + "\n")) {
            if (line.rfind("@@ ", 0) == 0) {
                if (!entry.empty()) entries.push_back(entry);
                const auto c = Columns(line.substr(3));
                entry = {c.size() > 0 ? c[0] : "", c.size() > 1 ? c[1] : "", c.size() > 2 ? c[2] : "", ""};
            } else if (!entry.empty()) {
                entry[3] += (entry[3].empty() ? "" : "\n") + line;
            }
        }
        if (!entry.empty()) entries.push_back(entry);
        for (auto& e : entries)
            while (!e[3].empty() && e[3].back() == '\n') e[3].pop_back();
    }
    WriteTable(writer, layouts[0], codePage, entries);
}

// Copies data/program into the program folder, each file converted from
// UTF-8 to its code page (Language/GR.INI Greek, HU Central European).
void CopyTextFiles(const fs::path& source, const fs::path& program) {
    const fs::path root = source / "program";
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), root);
        const std::string stem = e.path().stem().string();
        const bool perLanguage = rel.parent_path() == "Language" || stem.rfind("menu-", 0) == 0;
        const TCodePage cp =
            perLanguage && stem.size() >= 2 ? CodePageOfLanguage(stem.substr(stem.size() - 2)) : cpWestern;
        const std::string text = ReadText(e.path());
        if (!Utf8FitsCodePage(text, cp))
            throw EDataGenError(rel.string() + " holds characters of another code page");
        fs::create_directories((program / rel).parent_path());
        std::ofstream out(program / rel, std::ios::binary | std::ios::trunc);
        out << Utf8ToCodePage(text, cp);
        if (!out) throw EDataGenError("Cannot write " + (program / rel).string());
    }
}

// The chart page layouts the program ships, in millimetres from the body's
// top-left corner. Every box of a page kind lies inside the body that the
// shipped margins leave on A4 and on US Letter (190 x 247 mm) and apart from
// the kind's other boxes; the wheels take the room the tables leave.
struct TShippedBox {
    TPrintBoxKey Key;
    int X, Y, Width, Height;
};
constexpr TShippedBox SingleWheelBoxes[] = {{pbInformationS, 0, 0, 190, 20}, {pbSymbol, 0, 24, 30, 221},
                                            {pbWheel, 36, 24, 150, 150},     {pbHouses, 34, 177, 28, 68},
                                            {pbAspects, 66, 177, 68, 68},    {pbPlanets, 140, 177, 50, 68}};
constexpr TShippedBox TwinWheelBoxes[] = {{pbWheelT, 0, 0, 120, 120},       {pbInformationT, 126, 0, 64, 28},
                                          {pbPlanetsT, 126, 32, 64, 88},    {pbWheelX, 70, 125, 120, 120},
                                          {pbInformationX, 0, 125, 64, 28}, {pbPlanetsX, 0, 157, 64, 88}};
constexpr TShippedBox DoubleWheelBoxes[] = {{pbInformationD, 0, 0, 92, 28}, {pbInformationX, 98, 0, 92, 28},
                                            {pbWheelD, 21, 32, 148, 148},   {pbPlanetsXD, 0, 184, 60, 62},
                                            {pbAspectsD, 64, 184, 62, 62},  {pbPlanetsD, 130, 184, 60, 62}};
constexpr TShippedBox GraphBoxes[] = {{pbInformationG, 0, 0, 92, 28}, {pbInformationXG, 98, 0, 92, 28},
                                      {pbMode, 0, 32, 92, 62},        {pbElement, 98, 32, 92, 62},
                                      {pbContact, 15, 98, 160, 50},   {pbHarmony, 15, 148, 160, 50},
                                      {pbTension, 15, 198, 160, 49}};

// The page margins the program ships (mm): the header and the footer in
// bands of their own above and below the body.
void SetShippedMargins(TPrintLayoutSettings& layout) {
    layout.HeaderMargin = 8;
    layout.TopMargin = 16;
    layout.LeftMargin = 10;
    layout.RgtMargin = 10;
    layout.BottomMargin = 16;
    layout.FooterMargin = 8;
}

template <std::size_t N>
void TakeBoxes(TPrintLayoutSettings& layout, const TShippedBox (&boxes)[N]) {
    for (const TShippedBox& b : boxes) layout.Boxes[b.Key] = TPrintBox{true, b.X, b.Y, b.Width, b.Height};
}

void WriteBoxes(TIniFile& ini, const TPrintLayoutSettings& layout) {
    ini.WriteBool("PrintOptions", "BW", false);
    ini.WriteBool("PrintOptions", "GPHBW", false);
    for (int k = 0; k < pbCount; ++k)
        ini.WriteString("PrintOptions", PrintBoxKeyName(TPrintBoxKey(k)),
                        FormatPrintBoxText(layout.Boxes[k]));
}

// The four page-layout presets and the factory standards.
void WritePresets(const fs::path& program) {
    TPrintLayoutSettings layout;
    layout.ProgramDir = program.string() + "/";
    {
        TIniFile empty((program / "no-such-file.ini").string());
        layout.ReadPrintOptions(empty, "UK");
        layout.ReadPrintLayout(empty);
    }
    SetShippedMargins(layout);
    TakeBoxes(layout, SingleWheelBoxes);
    TakeBoxes(layout, GraphBoxes);
    // "InformationX" is shared: each wheel preset carries its own place for it.
    TakeBoxes(layout, TwinWheelBoxes);
    {
        TIniFile ini((program / TwinWheelPresetFile).string());
        WriteBoxes(ini, layout);
        ini.UpdateFile();
    }
    TakeBoxes(layout, DoubleWheelBoxes);
    for (const char* file : {DoubleWheelPresetFile, SingleWheelPresetFile, GraphPresetFile}) {
        TIniFile ini((program / file).string());
        WriteBoxes(ini, layout);
        if (std::string(file) == DoubleWheelPresetFile) {
            layout.SavePrintLayoutSection(ini);
            ini.WriteString("Startup", "Place", "");
        }
        ini.UpdateFile();
    }
    for (const char* file : {"ROZ2.STD", "ZAZED.INI"}) {
        TIniFile ini((program / file).string());
        layout.SavePrintLayoutSection(ini);
        WriteBoxes(ini, layout);
        ini.UpdateFile();
    }
}

// The user's and the factory settings files with the settings object's own
// defaults and key set, English selected.
void WriteSettings(const fs::path& program) {
    TZidSetup setup(program.string() + "/");
    setup.LoadSettings((program / "no-settings-yet.ini").string());  // every key's default
    setup.SelectLanguage(2);
    setup.SetOrbSetName("Medium");
    SetShippedMargins(setup.PrintLayout);
    for (const char* file : {"ROZ2.STD", "ZAZED.INI"}) setup.SaveSettings((program / file).string());
    setup.SaveInterpretationPrintFile();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: make_data <source folder> <program folder> <rows folder> <zone histories>\n";
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    try {
        const fs::path source = argv[1], program = argv[2], rows = argv[3];
        fs::create_directories(program / "Data");
        fs::create_directories(rows);
        TRowFileWriter rowFiles(rows.string());
        TEngineTableWriter tables((program / "Data").string());
        TTeeWriter writer(rowFiles, tables);
        CopyTextFiles(source, program);
        WritePresets(program);
        WriteSettings(program);
        const std::vector<std::string> languages = LanguagesToShip(source);
        const TAtlasCounts a = BuildAtlas(source.string(), argv[4], languages, writer);
        {
            std::ofstream version(program / "Data" / "TZVERSION.TXT", std::ios::binary | std::ios::trunc);
            version << a.ZoneVersion << "\r\n";
            if (!version) throw EDataGenError("Cannot write Data/TZVERSION.TXT");
        }
        BuildPersons(source, writer);
        for (const std::string& code : languages) BuildLanguage(source, program, code, writer);
        // A language without a dictionary of its own takes the English one.
        for (const std::string& code : languages)
            if (!fs::exists(source / "program" / "Language" / (code + ".INI")))
                fs::copy_file(program / "Language" / "UK.INI", program / "Language" / (code + ".INI"),
                              fs::copy_options::overwrite_existing);
        // Each dictionary names the language its interpretation texts are written in.
        for (const std::string& code : languages) {
            const std::string texts = InterpretationLanguage(source, code);
            std::ofstream dictionary(program / "Language" / (code + ".INI"),
                                     std::ios::app | std::ios::binary);
            dictionary << "\n[Interpretation]\nTextLanguage=" << texts << "\n";
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << "Program data: " << a.States << " states, " << a.Places << " places (" << a.OtherNames
                  << " by other names, " << a.SharedNames << " of them shared, " << a.SkippedPlaces
                  << " skipped), " << a.Zones << " zones (" << a.ZoneRows << " changes), " << a.Summers
                  << " summer times (" << a.SummerRows << " changes) of tzdata " << a.ZoneVersion << "; "
                  << tables.Tables() << " tables, " << tables.Rows() << " records; in " << seconds << " s\n";
        for (const auto& [code, rows] : a.LanguageNames)
            std::cout << "Town names " << code << ": " << rows << " (" << a.ShownNames.at(code)
                      << " shown instead of the atlas name)\n";
    } catch (const std::exception& e) {
        std::cerr << "make_data: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
