#pragma once
// House cusps by Placidus, Koch and Equal houses.

#include <cstdint>

inline constexpr std::uint8_t HousePlacidus = 0;
inline constexpr std::uint8_t HouseKoch = 1;
inline constexpr std::uint8_t HouseEqual = 2;

// What a cusp is computed from: the latitude and the obliquity (radians). A cusp
// that has no value here (an arc cosine beyond 1, as near the poles) sets Failed
// and gives 0; the chart then falls back to Equal houses.
class THouseFrame {
public:
    THouseFrame(long double latitude, long double obliquity);

    long double Latitude() const { return FLatitude; }
    long double Obliquity() const { return FObliquity; }
    bool Failed = false;

    long double AscendantOf(long double x) const;
    long double PlacidusCusp(int house, long double x);
    long double KochCusp(int house, long double x);
    long double EqualCusp(int house, long double x) const;
    // The Midheaven: where the meridian meets the ecliptic, in every house system.
    long double Midheaven(long double ramc) const;
    // Cusp of house 10, 11, 12, 1, 2 or 3 in the given system, normalised to [0, 2pi].
    // An unknown system raises EHoroscopeException "Invalid House System!".
    long double Cusp(std::uint8_t system, int house, long double ramc);

private:
    long double EclipticOf(long double rightAscension) const;
    long double FLatitude, FObliquity;
    long double FTanLatitude, FTanObliquity, FCosObliquity;  // computed once
};
