/*
 * Gives print tests numbered texts, two charts and a printer that writes a PDF into a scratch
 * folder. SetUp connects texts, folder and printer before the test body runs, so a derived SetUp
 * calls it first. LoadCouple is a separate step for tests that need charts, and TearDown copies
 * the PDFs out when a folder is named for them.
 */
#include "print_fixture.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

TFixedTexts::TFixedTexts() {
    Texts = {{100, "Page "},      {101, "Printing "},
             {996, "Test Print"}, {981, "Report"},
             {1011, "and"},       {997, "First"},
             {998, "Second"},     {1000, "Houses"},
             {17, "Partner"},     {999, "'s points"},
             {982, "Chart of"},   {109, "Zid"},
             {516, "Done"},       {169, "N"},
             {168, "S"},          {170, "E"},
             {171, "W"},          {711, "Zone "},
             {712, "Summer "},    {212, " orbs"},
             {89, "Placidus"},    {204, "Sunday Monday Tuesday Wednesday Thursday Friday Saturday"}};
}

void ReadStrings(const std::string& file, std::map<int, std::string>& texts) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        // The key must begin with a digit, so the stoi below finds a number to read.
        if (eq == std::string::npos || eq == 0 || !std::isdigit(static_cast<unsigned char>(line[0])))
            continue;
        std::string value = line.substr(eq + 1);
        // Removes one surrounding pair of quotes; the size check keeps a lone quote as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // A repeated number takes the later text, and numbers absent from the file keep the text
        // they had.
        texts[std::stoi(line.substr(0, eq))] = value;
    }
}

void TFixedTexts::LoadLanguage(const std::string& code) {
    Code = code;
    ReadStrings(std::string(ZID_SOURCE_DIR) + "/data/strings/" + code + ".txt", Texts);
}

void PrintTest::SetUp() {
    layout_.ProgramDir = dir_.Path();
    printer_.Language = &texts_;
    printer_.Printer.FileName = PdfPath();
}

void PrintTest::TearDown() {
    // The folder must exist already; a PDF from an earlier run is overwritten.
    if (const char* keep = std::getenv("ZID_RENDER_DIR"))
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
            if (entry.path().extension() == ".pdf")
                std::filesystem::copy_file(entry.path(),
                                           std::filesystem::path(keep) / entry.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing);
}

std::string PrintTest::PdfPath(const std::string& name) const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Without a name the running test's own name is used, so the printer, Words() and Pages()
    // agree on one file.
    return dir_.Path((name.empty() ? std::string(info->name()) : name) + ".pdf");
}

void PrintTest::BeginDocument() {
    printer_.Printer.BeginDoc();
    printer_.PrepareGeometry();
}

void PrintTest::LoadCouple() {
    anna_ = MakeChart(kAnna);
    bela_ = MakeChart(kBela);
    LinkCouple(*anna_, *bela_);
    printer_.Chart1 = anna_.get();
    printer_.Chart2 = bela_.get();
}
