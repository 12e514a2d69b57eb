#pragma once
// An interpretation text table held in memory, filled by hand or from the
// program's English texts (data/interp/UK.txt: "@@ code<TAB>title<TAB>main
// title" and the text lines below it).

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "appdata/text_table.h"
#include "astro/orb_rows.h"

class TReportTextTable : public TInterpTextTable {
public:
    struct Row {
        std::string Title, MTitle;
        std::vector<std::string> TextK;
    };
    std::map<std::string, Row> Rows;

    bool FindCode(const std::string& code) override {
        auto it = Rows.find(code);
        if (it == Rows.end()) return false;
        at_ = &it->second;
        return true;
    }
    std::string Title() const override { return at_ ? at_->Title : ""; }
    std::string MTitle() const override { return at_ ? at_->MTitle : ""; }
    std::vector<std::string> TextK() const override { return at_ ? at_->TextK : std::vector<std::string>{}; }

    // The program's texts of a language (English unless named); false when
    // the file is missing.
    bool LoadProgramTexts(const std::string& language = "UK") {
        std::ifstream in(std::string(ZID_SOURCE_DIR) + "/data/interp/" + language + ".txt");
        std::string line;
        Row* row = nullptr;
        while (std::getline(in, line)) {
            if (line.rfind("@@ ", 0) == 0) {
                std::vector<std::string> cells{""};
                for (char c : line.substr(3))
                    if (c == '\t')
                        cells.emplace_back();
                    else
                        cells.back() += c;
                cells.resize(3);
                row = &Rows[cells[0]];
                *row = Row{cells[1], cells[2], {}};
            } else if (row) {
                row->TextK.push_back(line);
            }
        }
        return !Rows.empty();
    }

private:
    const Row* at_ = nullptr;
};

// The program's orb sets (data/orbs/UK.txt) as table rows.
class TReportOrbRows : public TOrbRows {
public:
    std::vector<TOrbRow> Rows;
    std::size_t At = 0;
    TReportOrbRows() {
        std::ifstream in(std::string(ZID_SOURCE_DIR) + "/data/orbs/UK.txt");
        std::string name;
        int point = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == '[') {
                name = line.substr(1, line.find(']') - 1);
                point = 0;
                continue;
            }
            TOrbRow row{name, ++point, {}};
            std::size_t from = 0;
            for (int& d : row.Degrees) {
                d = std::stoi(line.substr(from));
                from = line.find('\t', from);
                if (from == std::string::npos) break;
                ++from;
            }
            Rows.push_back(row);
        }
    }
    // The sets under the names a language's data gives them: the n-th set is
    // named by text 1014 + n, as the build names them.
    template <class TTexts>
    void NameSetsBy(const TTexts& texts) {
        std::vector<std::string> english;
        for (TOrbRow& row : Rows) {
            std::size_t n = 0;
            while (n < english.size() && english[n] != row.OrbisName) ++n;
            if (n == english.size()) english.push_back(row.OrbisName);
            row.OrbisName = texts.GetText(1014 + int(n));
        }
    }
    bool Locate(const std::string& name, int point) override {
        for (At = 0; At < Rows.size(); ++At)
            if (Rows[At].OrbisName == name && Rows[At].OrbisPlanetOrCusp == point) return true;
        return false;
    }
    bool ReadRow(TOrbRow& row) override {
        if (At >= Rows.size()) return false;
        row = Rows[At++];
        return true;
    }
};
