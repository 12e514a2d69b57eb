#pragma once
// A print-job driver printing to a PDF in a scratch folder, with a fixed
// language and the couple of the drawing tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "astro/language_texts.h"
#include "draw_fixture.h"
#include "print/report_markup.h"
#include "print/zid_printer.h"
#include "support/pdf_text.h"
#include "support/temp_folder.h"

// Reads a language file of numbered strings ("123=text") into `texts`.
void ReadStrings(const std::string& file, std::map<int, std::string>& texts);

class TFixedTexts : public TLanguageTexts {
public:
    std::map<int, std::string> Texts;
    std::string Code = "UK";
    TFixedTexts();
    // The program's numbered strings of a language (data/strings/<code>.txt)
    // in place of the fixed ones; the language becomes the texts' country.
    void LoadLanguage(const std::string& code);
    std::string GetText(int id) const override {
        auto it = Texts.find(id);
        return it == Texts.end() ? "" : it->second;
    }
    std::string Country() const override { return Code; }
};

// The driver's services with a fixed symbol table and person loader.
class TFixedServices : public TPrintServices {
public:
    std::vector<std::string> SymbolLines;
    std::function<bool(THoroscope&, const std::string&, const std::string&)> Loader;
    bool LoadPerson(THoroscope& chart, const std::string& first, const std::string& last) override {
        return Loader && Loader(chart, first, last);
    }
    std::vector<std::string> SymbolExplanationLines() override { return SymbolLines; }
    std::map<std::string, std::string> StateNames;  // the states' names in the language
    std::string ShownStateName(const std::string& stateName) override {
        const auto it = StateNames.find(stateName);
        return it == StateNames.end() ? stateName : it->second;
    }
};

// A dictionary that shows its keys in angle brackets.
class TBracketDictionary : public TReportDictionary {
public:
    std::string LookupDictionary(const std::string& key) const override { return "<" + key + ">"; }
};

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The PDF of the current test; kept in $ZID_RENDER_DIR when that is set.
    std::string PdfPath(const std::string& name = "") const;
    std::vector<TPdfWord> Words() const { return ReadPdfWords(PdfPath()); }
    int Pages() const { return PdfPageCount(PdfPath()); }
    // Begins a document and prepares the geometry.
    void BeginDocument();
    void EndDocument() { printer_.Printer.EndDoc(); }
    // mm of a pixel x and y on the page.
    double Mm(int pixels) const { return pixels * 25.4 / TPrinter::Resolution; }
    // Makes both charts and links them.
    void LoadCouple();

    TTempFolder dir_;
    TFixedTexts texts_;
    TPrintLayoutSettings layout_;
    TFixedServices services_;
    TZidPrinter printer_{layout_, services_};
    std::unique_ptr<THoroscope> anna_, bela_;
};
