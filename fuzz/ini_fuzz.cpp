// Ini files: the input is the file. Everything in it reads without failing;
// a value written reads back as written, and so does the file afterwards.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "platform/base/exceptions.h"
#include "platform/base/ini_file.h"
#include "platform/base/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    static const std::string name = [] {
        char pattern[] = "/tmp/zid-fuzz-ini-XXXXXX";
        return std::string(mkdtemp(pattern)) + "/fuzz.ini";
    }();
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        TIniFile ini(name);
        TStringList sections;
        ini.ReadSections(sections);
        for (int i = 0; i < sections.Count() && i < 50; ++i) {
            TStringList values;
            ini.ReadSectionValues(sections[i], values);
            ini.ReadInteger(sections[i], "x", 0);
            ini.ReadBool(sections[i], "y", false);
        }
        ini.WriteString("Fuzz", "Key", " a \"quoted\" value ");
        ini.WriteInteger(sections.Count() > 0 ? sections[0] : std::string("Fuzz"), "Count", 42);
        ini.UpdateFile();
    } catch (const EIniFileException&) {
        return 0;  // a name from the file that cannot be stored, or a file that cannot be written
    }
    TIniFile again(name);
    if (again.ReadString("Fuzz", "Key", "") != " a \"quoted\" value ") __builtin_trap();
    return 0;
}
