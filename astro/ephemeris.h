#pragma once
// The ephemeris file "DOD.IZI" and the interpolation of body positions from it.
//
// Layout (little-endian, no header): 80-byte records; record r covers the 32 days
// from Julian Day 2268911.5 + 32 r (0h UT, 11 December 1499 of the Julian calendar).
// Within a record each body is a run of signed 16-bit samples, geocentric ecliptic
// longitude of date in whole arc-minutes (0..21599); sample j of a body with step s
// in record r is the longitude at Julian Day 2268911.5 + 32 r + j s (UT).
//
//   body           Sun Moon Mercury Venus Mars Jupiter Saturn Uranus Neptune Pluto Node
//   step (days)     32    2       4     8    8      16     32     32      32    32   32
//   byte offset      0    2      34    50   58      66     70     72      74    76   78
//
// The node is the mean North Node.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr long double EphemerisStartJD = 2268911.5L;
inline constexpr int EphemerisRecordDays = 32;
inline constexpr int EphemerisRecordSize = 80;
inline constexpr int EphemerisBodyCount = 11;  // bodies 1..11
inline constexpr int EphemerisReadRecords = 4;
inline constexpr int EphemerisReadSize = EphemerisReadRecords * EphemerisRecordSize;
inline constexpr const char* EphemerisFileName = "DOD.IZI";

// Sample step in days of body p (1..11); entry 0 unused.
inline constexpr std::array<int, EphemerisBodyCount + 1> EphemerisStep = {0,  32, 2,  4,  8,  8,
                                                                          16, 32, 32, 32, 32, 32};

// Byte offset (0-based) of body p's samples within a record.
int EphemerisOffset(int body);

// The bytes of an ephemeris file of `records` records: sample(p, g) gives
// sample g of body p, counted over the whole file (at Julian Day
// EphemerisStartJD + g * EphemerisStep[p]), in arc-minutes, stored as a
// signed 16-bit number.
using TEphemerisSample = std::function<int(int body, std::int64_t sample)>;
std::vector<std::uint8_t> EncodeEphemeris(std::int64_t records, const TEphemerisSample& sample);

// The four records around a moment: records a-1 .. a+2, where record a holds it.
struct TEphemerisWindow {
    long double D = 0;        // days since EphemerisStartJD
    std::int64_t Record = 0;  // a
    std::array<std::uint8_t, EphemerisReadSize> Bytes{};
};

// The one ephemeris file of the process. The handle is -2 before the first open,
// -1 after a failed open or a close, else the open read-only descriptor.
class TEphemerisFile {
public:
    static TEphemerisFile& Instance();

    int Handle() const { return FHandle; }
    bool IsOpen() const { return FHandle >= 0; }
    const std::string& Path() const { return FPath; }

    // Opens path for reading, closing a file opened before. A missing file raises the
    // general Exception "File " + path + " not found!"; a present file that cannot be
    // opened raises EHoroscopeException with the system's error number.
    void Open(const std::string& path);
    void Close();

    // Reads the four records around Julian Day jd. Raises EHoroscopeException without
    // a valid handle, for a moment outside the file, and for a failed or short read.
    void ReadWindow(long double jd, TEphemerisWindow& window) const;

    TEphemerisFile(const TEphemerisFile&) = delete;
    TEphemerisFile& operator=(const TEphemerisFile&) = delete;

private:
    TEphemerisFile() = default;
    ~TEphemerisFile();
    int FHandle = -2;
    std::string FPath;
};

// "DOD.IZI" in the program folder, whatever the case of its letters there.
std::string DefaultEphemerisPath();

// The longitude (radians, may be negative before finishing) of body p (1..11) at
// the window's moment, by a cubic through four consecutive samples. For Mercury
// .. Pluto retrograde tells whether the same cubic decreases a moment later;
// for the other bodies it is false.
long double InterpolateBody(const TEphemerisWindow& window, int body, bool& retrograde);
