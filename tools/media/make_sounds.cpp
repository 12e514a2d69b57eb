// make_sounds: synthesises the point sounds of the program folder's "Sound"
// folder: for each of the seven points with media a harmonious and a tense
// sound ("SU-Pos.Wav", "SU-Neg.Wav", ...), played by the interpretation's
// sound buttons.
//
// Each point has a keynote of its own. The harmonious sound is a major
// chord on it in soft sine tones that swell and fade like a bell; the tense
// one stacks the keynote with a minor second and a tritone in a brighter,
// reedy tone that beats and ends abruptly. Every sound ends in a short
// silence, so that two plays in a row are heard as two.
//
// The files are PCM WAVE, 16 bits, mono, 16000 samples a second; their
// bytes depend on nothing but this source (no time stamps, no randomness).
//
// Usage: make_sounds <output folder>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int SampleRate = 16000;
constexpr double ToneSeconds = 0.5;
constexpr double SilenceSeconds = 0.15;
constexpr double Peak = 0.7;  // of full scale
constexpr double Pi = 3.14159265358979323846;

struct TPointSound {
    const char* code;
    double keynote;  // Hz
};
// The keynotes of the points rise through an octave and a half.
constexpr TPointSound Points[] = {{"SU", 523.25}, {"MO", 440.00}, {"ME", 659.25}, {"MA", 392.00},
                                  {"VE", 698.46}, {"AS", 587.33}, {"MC", 493.88}};

struct TPartial {
    double ratio;   // of the keynote
    double weight;  // of the loudest
};

// Harmonious: the major triad (1, 5/4, 3/2) with the octave above.
constexpr std::array<TPartial, 4> Chord = {{{1.0, 1.0}, {1.25, 0.8}, {1.5, 0.7}, {2.0, 0.3}}};
// Tense: keynote, minor second and tritone.
constexpr std::array<TPartial, 3> Cluster = {{{1.0, 1.0}, {16.0 / 15.0, 0.9}, {1.41421356237, 0.8}}};

// A sine tone's value at time t.
double Sine(double frequency, double t) { return std::sin(2 * Pi * frequency * t); }

// A reedy tone: the sine with its second and third harmonics.
double Reed(double frequency, double t) {
    return Sine(frequency, t) + 0.5 * Sine(2 * frequency, t) + 0.33 * Sine(3 * frequency, t);
}

// Bell envelope: a quick swell, then an exponential fade.
double BellEnvelope(double t) { return std::min(1.0, t / 0.02) * std::exp(-5.0 * t); }

// Harsh envelope: an instant attack, a fast tremolo and a cut at the end.
double HarshEnvelope(double t) {
    const double tail = std::min(1.0, (ToneSeconds - t) / 0.01);
    return std::min(1.0, t / 0.003) * (0.75 + 0.25 * Sine(18, t)) * tail;
}

std::vector<double> Synthesise(double keynote, bool harmonious) {
    const int toneSamples = int(ToneSeconds * SampleRate);
    std::vector<double> signal(std::size_t(toneSamples + int(SilenceSeconds * SampleRate)), 0.0);
    for (int i = 0; i < toneSamples; ++i) {
        const double t = double(i) / SampleRate;
        double value = 0;
        if (harmonious) {
            for (const TPartial& p : Chord) value += p.weight * Sine(keynote * p.ratio, t);
            value *= BellEnvelope(t);
        } else {
            for (const TPartial& p : Cluster) value += p.weight * Reed(keynote * p.ratio, t);
            value *= HarshEnvelope(t);
        }
        signal[std::size_t(i)] = value;
    }
    return signal;
}

// 16-bit samples scaled so that the loudest reaches Peak.
std::vector<std::int16_t> Quantise(const std::vector<double>& signal) {
    double loudest = 0;
    for (double v : signal) loudest = std::max(loudest, std::fabs(v));
    const double scale = loudest > 0 ? Peak * 32767 / loudest : 0;
    std::vector<std::int16_t> samples;
    samples.reserve(signal.size());
    for (double v : signal) samples.push_back(std::int16_t(std::lround(v * scale)));
    return samples;
}

void PutLE(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// The RIFF WAVE file of mono 16-bit PCM samples.
std::string WaveFile(const std::vector<std::int16_t>& samples) {
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    std::string out = "RIFF";
    PutLE(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLE(out, 16, 4);              // format chunk size
    PutLE(out, 1, 2);               // PCM
    PutLE(out, 1, 2);               // one channel
    PutLE(out, SampleRate, 4);      // samples a second
    PutLE(out, SampleRate * 2, 4);  // bytes a second
    PutLE(out, 2, 2);               // bytes a sample frame
    PutLE(out, 16, 2);              // bits a sample
    out += "data";
    PutLE(out, dataBytes, 4);
    for (std::int16_t s : samples) PutLE(out, std::uint16_t(s), 2);
    return out;
}

bool Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    if (file.good()) return true;
    std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds <output folder>\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "make_sounds: cannot make the folder %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    std::size_t bytes = 0;
    for (const TPointSound& point : Points)
        for (bool harmonious : {true, false}) {
            const std::string wave = WaveFile(Quantise(Synthesise(point.keynote, harmonious)));
            const std::string name = std::string(point.code) + (harmonious ? "-Pos.Wav" : "-Neg.Wav");
            ok = Write(folder / name, wave) && ok;
            bytes += wave.size();
        }
    std::printf("make_sounds: %zu sounds, %zu bytes, in %s\n", std::size(Points) * 2, bytes, argv[1]);
    return ok ? 0 : 1;
}
