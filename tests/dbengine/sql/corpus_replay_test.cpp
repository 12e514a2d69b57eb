// Every input of the statement fuzzer's corpus (its seeds and each input that
// once failed) through the fuzzer's own entry point, under the normal build.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(StatementCorpus, EveryInputParsesOrFailsCleanly) {
    const std::filesystem::path folder = std::filesystem::path(ZID_SOURCE_DIR) / "fuzz/corpus/sql_statement";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  0);
        ++replayed;
    }
    EXPECT_GE(replayed, 20);
}
