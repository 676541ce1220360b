#include "powform.h"

#include <cmath>

#include "fits.h"

namespace tovrik::test {
namespace {

using namespace fits;

// Below absolute zero the model warns; these curves serve runs that never get there,
// and give the same values without a warning.
double entalpi(double t, const WarningSink&)
{
    if (t > -2.2) return enthalpyPiece1(t);
    if (t > -16.42) return enthalpyPiece2<powPotens>(t);
    if (t > -80.0) return enthalpyPiece3<powPotens>(t);
    if (t > -273.15) return enthalpyPiece4(t);
    if (t <= -273.15) return enthalpyPiece4(-273.15);
    return t;
}

double varmekapasitet(double t, const WarningSink&)
{
    if (t > -2.2) return capacityPiece1(t);
    if (t > -4.583) return capacityPiece2<powPotens>(t);
    if (t > -14.5844) return capacityPiece3<powPotens>(t);
    if (t > -45.5645) return capacityPiece4<powPotens>(t);
    if (t > -273.15) return capacityPiece5<powPotens>(t);
    if (t <= -273.15) return capacityPiece5<powPotens>(-273.15);
    return t;
}

double ledningsevne(double t)
{
    if (t > -2.2) return conductivityPiece1<powPotens>(t);
    if (t > -13.053) return conductivityPiece2<powPotens>(t);
    return conductivityPiece3<powPotens>(t);
}

double temperatur(double h)
{
    if (h > 0.0) return temperaturePiece1(h);
    if (h > -175.27) return temperaturePiece2<powPotens>(h);
    if (h > -280.86) return temperaturePiece3<powPotens>(h);
    if (h > -397.37) return temperaturePiece4<powPotens>(h);
    return temperaturePiece5<powPotens>(h);
}

} // namespace

double powPotens(double x, int n)
{
    double eksponent = n;
    asm("" : "+m"(eksponent)); // hides the exponent's value from the optimiser
    return std::pow(x, eksponent);
}

const termo::kurveform powForm{entalpi, varmekapasitet, ledningsevne, temperatur};

} // namespace tovrik::test
