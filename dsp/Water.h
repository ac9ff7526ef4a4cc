// Water's properties against temperature and depth below the surface. Plain C++17.
#pragma once

#include <cmath>

namespace tbmd
{
namespace water
{
// The medium's constants at the neutral point: water at 20 degC at the surface.
inline constexpr double kNeutralTemperatureC = 20.0;
inline constexpr double kSurfaceSoundSpeedMps = 1482.0;
inline constexpr double kSurfaceDensityKgM3 = 998.0;
inline constexpr double kSurfacePressurePa = 101325.0;
inline constexpr double kGravityMps2 = 9.80665;
inline constexpr double kAirGamma = 1.4;
// sqrt(3 * gamma * P0 / rho): gamma 1.4, P0 101325 Pa, rho 998 kg/m^3; omega = this / R
inline constexpr double kSurfaceMinnaertMps = 20.649887061951276;

// Sound speed of pure water, m/s, 0 to 95 degC: W. Marczak, "Water as a standard in the
// measurements of speed of sound in liquids", J. Acoust. Soc. Am. 102, 2776 (1997).
inline double marczakSoundSpeed (double t)
{
    return 1.402385e3 + t * (5.038813 + t * (-5.799136e-2 + t * (3.287156e-4 + t * (-1.398845e-6 + t * 2.787860e-9))));
}

// Density of air-free water at 1 atm, kg/m^3, 0 to 150 degC: G. S. Kell, "Density, thermal
// expansivity, and compressibility of liquid water from 0 to 150 C", J. Chem. Eng. Data 20,
// 97 (1975).
inline double kellDensity (double t)
{
    const double numerator =
        999.83952
        + t * (16.945176 + t * (-7.9870401e-3 + t * (-46.170461e-6 + t * (105.56302e-9 + t * -280.54253e-12))));
    return numerator / (1.0 + 16.879850e-3 * t);
}

// The model's sound speed: Marczak's curve scaled to 1482 m/s at 20 degC.
inline double soundSpeed (double temperatureC)
{
    if (temperatureC == kNeutralTemperatureC)
        return kSurfaceSoundSpeedMps;
    return kSurfaceSoundSpeedMps * (marczakSoundSpeed (temperatureC) / marczakSoundSpeed (kNeutralTemperatureC));
}

// The model's density: Kell's curve scaled to 998 kg/m^3 at 20 degC.
inline double density (double temperatureC)
{
    if (temperatureC == kNeutralTemperatureC)
        return kSurfaceDensityKgM3;
    return kSurfaceDensityKgM3 * (kellDensity (temperatureC) / kellDensity (kNeutralTemperatureC));
}

// Ambient pressure at a depth below the surface, Pa: P0 + rho g h.
inline double ambientPressure (double temperatureC, double belowSurfaceM)
{
    return kSurfacePressurePa + density (temperatureC) * kGravityMps2 * belowSurfaceM;
}

// sqrt(3 gamma P / rho), m/s: a bubble of radius R resonates at this / R rad/s (Minnaert).
inline double minnaertSpeed (double temperatureC, double belowSurfaceM)
{
    if (temperatureC == kNeutralTemperatureC && belowSurfaceM == 0.0)
        return kSurfaceMinnaertMps;
    return std::sqrt (3.0 * kAirGamma * ambientPressure (temperatureC, belowSurfaceM) / density (temperatureC));
}
} // namespace water
} // namespace tbmd
