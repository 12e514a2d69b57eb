// The sounds and clips of the program folder: every one the program looks
// for is there; each sound is a plain PCM wave that sounds and then falls
// silent, the tense sound of a point unlike its harmonious one; each clip is
// small.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string Folder = std::string(ZID_PROGRAM_DIR) + "/";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t LE(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | std::uint8_t(bytes.at(at + std::size_t(i)));
    return value;
}

// The samples of a mono 16-bit PCM wave file; empty when it is none.
std::vector<int> Samples(const std::string& bytes) {
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 8, "WAVEfmt ") ||
        LE(bytes, 4, 4) != bytes.size() - 8 || LE(bytes, 20, 2) != 1 || LE(bytes, 22, 2) != 1 ||
        LE(bytes, 34, 2) != 16 || bytes.compare(36, 4, "data") || LE(bytes, 40, 4) != bytes.size() - 44)
        return {};
    std::vector<int> samples;
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2)
        samples.push_back(std::int16_t(LE(bytes, at, 2)));
    return samples;
}

// The loudest sample of [from, to) as a share of full scale.
double Loudest(const std::vector<int>& samples, std::size_t from, std::size_t to) {
    int loudest = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        loudest = std::max(loudest, std::abs(samples[i]));
    return loudest / 32768.0;
}

TEST(MediaFiles, EachPointHasAHarmoniousAndATenseSound) {
    for (const char* point : {"SU", "MO", "ME", "MA", "VE", "AS", "MC"}) {
        const std::string base = Folder + "Sound/" + point;
        const std::vector<int> harmonious = Samples(ReadFile(base + "-Pos.Wav"));
        const std::vector<int> tense = Samples(ReadFile(base + "-Neg.Wav"));
        for (const std::vector<int>* sound : {&harmonious, &tense}) {
            ASSERT_GT(sound->size(), 4000u) << point << ": no wave of a quarter second or more";
            const std::size_t n = sound->size();
            EXPECT_GT(Loudest(*sound, 0, n / 2), 0.3) << point << ": too soft";
            EXPECT_EQ(Loudest(*sound, n - n / 10, n), 0) << point << ": no silence at the end";
        }
        EXPECT_NE(harmonious, tense) << point;
    }
}

TEST(MediaFiles, TheMarsAndVenusClipsOfEverySignAndTheStartClipAreThere) {
    const std::string root = Folder + "Media/Rur-3/Ravo-Dur/";
    std::vector<std::string> clips = {root + "Start/VirAdaza.avi"};
    for (const char* sign : {"AR", "TA", "GE", "CN", "LE", "VI", "LI", "SC", "SG", "CP", "AQ", "PI"}) {
        clips.push_back(root + "Mars/MA" + sign + ".avi");
        clips.push_back(root + "Venus/VE" + sign + ".avi");
    }
    for (const std::string& clip : clips) {
        const std::string bytes = ReadFile(clip);
        ASSERT_GT(bytes.size(), 1000u) << clip;
        EXPECT_EQ(bytes.substr(0, 4) + bytes.substr(8, 4), "RIFFAVI ") << clip;
        EXPECT_LT(bytes.size(), 300u * 1024) << clip;
    }
}

}  // namespace
