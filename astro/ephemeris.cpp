/*
 * Turns a table of sampled longitudes on disk into a body's position at one moment. TEphemerisFile
 * holds the single descriptor of the process; once Open has succeeded, ReadWindow fetches four
 * records around a Julian Day into a window the caller owns. InterpolateBody then works from that
 * window alone, so one read serves all bodies of a chart. EncodeEphemeris writes the same layout,
 * and both directions take their byte positions from one table built at compile time.
 */
#include "astro/ephemeris.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "astro/chart_math.h"
#include "astro/horoscope_error.h"
#include "platform/base/paths.h"
#include "platform/os/file_layer.h"

namespace {

// Probe a moment later, in units of 0.0005 day, for Mercury .. Pluto.
constexpr std::array<int, EphemerisBodyCount + 1> RetrogradeProbe = {0,  0,  0,  40,  16,  25,
                                                                     36, 49, 64, 999, 100, 0};

// Each run begins where the one before ends, two bytes a sample. The Sun has 32 / 32 = 1 sample,
// so the Moon starts at byte 2; the Moon has 16, so Mercury starts at 2 + 32 = 34.
constexpr std::array<int, EphemerisBodyCount + 2> BuildOffsets() {
    std::array<int, EphemerisBodyCount + 2> offsets{};
    offsets[1] = 0;
    for (int p = 1; p <= EphemerisBodyCount; ++p)
        offsets[p + 1] = offsets[p] + 2 * (EphemerisRecordDays / EphemerisStep[p]);
    return offsets;
}
constexpr auto Offsets = BuildOffsets();
static_assert(Offsets[EphemerisBodyCount + 1] == EphemerisRecordSize);

// Lagrange's cubic through y[0] .. y[3] at u = 0, 1, 2, 3. At u = 1 the first product vanishes and
// the rest is y[1] * (-1) * 3 * (-2) / 6 = y[1].
long double Cubic(const long double y[4], long double u) {
    return ((y[3] * u - y[0] * (u - 3)) * (u - 1) * (u - 2) +
            (y[1] * (u - 2) - y[2] * (u - 1)) * 3 * u * (u - 3)) /
           6;
}

// Samples are arc-minutes and jump at 0 Aries. A step of more than half a turn is taken for that
// jump: 21590 followed by 10 becomes 21610.
void Unwrap(long double& next, long double previous) {
    if (std::fabs(next - previous) > 10800) next = previous < next ? next - 21600 : next + 21600;
}

}  // namespace

int EphemerisOffset(int body) { return Offsets[body]; }

std::vector<std::uint8_t> EncodeEphemeris(std::int64_t records, const TEphemerisSample& sample) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(records, 0)) *
                                    EphemerisRecordSize);
    for (std::int64_t r = 0; r < records; ++r)
        for (int p = 1; p <= EphemerisBodyCount; ++p) {
            const int perRecord = EphemerisRecordDays / EphemerisStep[p];
            for (int j = 0; j < perRecord; ++j) {
                const auto v =
                    static_cast<std::uint16_t>(static_cast<std::int16_t>(sample(p, r * perRecord + j)));
                std::uint8_t* at = bytes.data() + r * EphemerisRecordSize + Offsets[p] + 2 * j;
                at[0] = static_cast<std::uint8_t>(v & 0xff);
                at[1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    return bytes;
}

TEphemerisFile& TEphemerisFile::Instance() {
    static TEphemerisFile file;
    return file;
}

TEphemerisFile::~TEphemerisFile() { Close(); }

void TEphemerisFile::Open(const std::string& path) {
    Close();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw Exception("File " + path + " not found!");
    const int fd = FileLayer().Open(path, O_RDONLY, 0);
    if (fd < 0) {
        // errno is saved first, since building the message could change it.
        const int error = errno;
        FHandle = -1;
        throw EHoroscopeException("Invalid file handle. DOS Error " + std::to_string(error));
    }
    FHandle = fd;
    FPath = path;
}

void TEphemerisFile::Close() {
    if (FHandle < 0) return;
    ::close(FHandle);
    FHandle = -1;
}

void TEphemerisFile::ReadWindow(long double jd, TEphemerisWindow& window) const {
    if (FHandle < 0) throw EHoroscopeException("Invalid file handle. DOS Error " + std::to_string(-FHandle));
    const long double d = jd - EphemerisStartJD;
    // The first record a moment can use is record 1 (its window starts one earlier).
    if (!(d >= EphemerisRecordDays) || !(d < 1e9L)) throw EHoroscopeException("Date outside the ephemeris!");
    const auto a = static_cast<std::int64_t>(d / EphemerisRecordDays);
    const std::int64_t offset = (a - 1) * EphemerisRecordSize;
    const std::int64_t want = static_cast<std::int64_t>(window.Bytes.size());
    const std::int64_t got = FileReadFull(FHandle, window.Bytes.data(), want, offset);
    if (got < 0) throw EHoroscopeException("Invalid file handle. DOS Error " + std::to_string(errno));
    // The window needs two records after the moment's own, so moments in the file's last two
    // records end here.
    if (got < want) throw EHoroscopeException("Date outside the ephemeris!");
    window.D = d;
    window.Record = a;
}

long double InterpolateBody(const TEphemerisWindow& window, int body, bool& retrograde) {
    if (body < 1 || body > EphemerisBodyCount)
        throw EHoroscopeException("Invalid body " + std::to_string(body));
    const int s = EphemerisStep[body];
    const int perRecord = EphemerisRecordDays / s;
    const long double d = window.D;
    if (!(d >= 0) || !(d < 1e9L)) throw EHoroscopeException("Date outside the ephemeris!");
    // The cubic uses the samples before t0, at t0 and the two after. For the Moon at d = 101,
    // Record is 3, t0 = 100, g0 = 50 and first = 32, so local runs 17 .. 20: record 1 of the
    // window, index 1 .. 4.
    const long double t0 = Int(d / s) * s;
    // Global number of the sample at t0, and of the first sample in the window.
    const auto g0 = static_cast<std::int64_t>(t0 / s);
    const std::int64_t first = (window.Record - 1) * perRecord;
    const std::int64_t samplesInWindow = std::int64_t(window.Bytes.size() / EphemerisRecordSize) * perRecord;
    long double y[4];
    for (int i = 0; i < 4; ++i) {
        const std::int64_t local = g0 - 1 + i - first;
        // A moment outside the window's four records has no samples in it.
        if (local < 0 || local >= samplesInWindow) throw EHoroscopeException("Date outside the ephemeris!");
        const std::int64_t record = local / perRecord, index = local % perRecord;
        y[i] = ReadSmallInt(window.Bytes.data() + record * EphemerisRecordSize + Offsets[body] + 2 * index);
    }
    // Each sample is fitted to the one already moved, so the order matters.
    Unwrap(y[1], y[0]);
    Unwrap(y[2], y[1]);
    Unwrap(y[3], y[2]);
    // u falls between the two middle samples; in the example it is (101 - 100 + 2) / 2 = 1.5.
    const long double u = (d - t0 + s) / s;
    const long double value = Cubic(y, u);
    retrograde = false;
    if (RetrogradeProbe[body] != 0) {
        const long double later = Cubic(y, (d - t0 + s + RetrogradeProbe[body] * 0.0005L) / s);
        retrograde = later < value;
    }
    long double degrees = value / 60;
    degrees -= Int(degrees / 360) * 360;
    return degrees / 180 * Pi;
}

std::string DefaultEphemerisPath() { return ResolvePath(ProgramFolder() + EphemerisFileName); }
