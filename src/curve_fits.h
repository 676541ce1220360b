// The coefficients of the fitted property curves (frystermo.h), shared by the curves
// of one temperature (frystermo.cpp) and those of a line of nodes (line_curves.cpp).
// Each polynomial lists its coefficients from the highest power down.
#ifndef TOVRIK_CURVE_FITS_H
#define TOVRIK_CURVE_FITS_H

#include <array>

#include "frystermo.h"

namespace tovrik::termo {

// Absolute zero in degrees Celsius: the lower end of the enthalpy and heat-capacity fits.
inline constexpr double absoluttNull = -273.15;

// Slope of the enthalpy above freezing, kJ/(kg K); its inverse is exact to the last bit.
inline constexpr double entalpiStigningUfrosset = 3.7507109004739334;

inline constexpr std::array<double, 7> entalpiDel2{0.00021501, 0.01533, 0.44341, 6.6839,
                                            56.114,     261.16,  361.18};
inline constexpr std::array<double, 11> entalpiDel3{1.7862e-15, 9.0024e-13, 2.0017e-10, 2.5888e-08,
                                             2.161e-06,  0.00012211, 0.0047614,  0.12801,
                                             2.3243,     28.924,     -59.857};

// The straight line below -80 C, through -379.4651 kJ/kg at -80 C. Its two factors are
// these exact doubles; the shorter decimals would change the last bits.
inline double entalpiDel4(double t)
{
    return (t + 80.0) * (-349.81489999999997) / (-193.14999999999998) - 379.4651;
}

inline constexpr double varmekapasitetUfrosset = 3.739;
inline constexpr std::array<double, 10> varmekapasitetDel2{1.3194e-06, 0.00012284, 0.0049625, 0.11403,
                                                    1.6415,     15.364,     93.789,    363.05,
                                                    824.7,      882.41};
inline constexpr std::array<double, 7> varmekapasitetDel3{0.0001084, 0.0075416, 0.21553, 3.2517,
                                                   27.561,    126.98,    263.07};
inline constexpr std::array<double, 9> varmekapasitetDel4{1.2254e-12, 4.746e-10,  7.8736e-08,
                                                   7.3116e-06, 0.00041649, 0.014972,
                                                   0.33503,    4.3602,     28.405};
inline constexpr std::array<double, 7> varmekapasitetDel5{5.1579e-14, 5.4779e-11, 2.3674e-08, 5.3431e-06,
                                                   0.00066919, 0.044933,   3.1139};

inline constexpr std::array<double, 3> ledningsevneDel1{-5.7058e-06, 0.0016464, 0.50087};
inline constexpr std::array<double, 10> ledningsevneDel2{-1.7348e-10, -2.5719e-08, -1.6028e-06,
                                                  -5.5187e-05, -0.0011587,  -0.01543,
                                                  -0.13129,    -0.70087,    -2.2401,
                                                  -2.1273};
inline constexpr std::array<double, 7> ledningsevneDel3{-8.6679e-14, -7.8391e-11, -2.7691e-08,
                                                 -4.8392e-06, -0.00036389, -0.02388,
                                                 1.3102};

inline constexpr std::array<double, 6> temperaturDel2{2.4724e-11, 6.3328e-09, 9.2077e-07,
                                               4.5047e-06, 0.0094543,  -2.198};
inline constexpr std::array<double, 6> temperaturDel3{-6.9733e-10, -7.2134e-07, -0.00028819,
                                               -0.056829,   -5.5326,     -217.018};
inline constexpr std::array<double, 6> temperaturDel4{-1.5371e-11, -4.9261e-08, -5.2208e-05,
                                               -0.025465,   -5.4122,     -419.26};
inline constexpr std::array<double, 6> temperaturDel5{-8.9721e-13, -2.743e-09, -3.3691e-06,
                                               -0.0020898,  -0.10215,   47.775};

// The lower ends of the pieces of each curve, C, from the warmest piece down: a
// temperature belongs to the first piece whose end it lies strictly above. The
// enthalpy and heat capacity end at absolute zero, the conductivity's last piece and
// the inverse's have no lower end.
inline constexpr std::array<double, 4> entalpiStykker{frysepunkt, -16.42, -80.0, absoluttNull};
inline constexpr std::array<double, 5> varmekapasitetStykker{frysepunkt, -4.583, -14.5844, -45.5645,
                                                           absoluttNull};
inline constexpr std::array<double, 2> ledningsevneStykker{frysepunkt, -13.053};
// In the specific enthalpy, kJ/kg.
inline constexpr std::array<double, 4> temperaturStykker{0.0, -175.27, -280.86, -397.37};

} // namespace tovrik::termo

#endif
