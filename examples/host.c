/* A host program in C: sets up a tunnel, runs it and prints how long the products
 * take to freeze and how warm the air leaves the tunnel. */
#include <stdio.h>

#include "tovrik.h"

int main(void)
{
    /* Doubles by identifier: tunnel, air, product, packaging. SI units, kelvin. */
    static const struct {
        const char *id;
        double verdi;
    } parametre[] = {
        {"A", 1.2},    /* tunnel width, m */
        {"B", 2.2},    /* tunnel height, m */
        {"C", 0.0},    /* constant supply air */
        {"D", 238.15}, /* supply air, K (-35 C) */
        {"E", 1.45},   /* air density, kg/m3 */
        {"F", 1005.0}, /* air specific heat, J/(kg K) */
        {"H", 0.3},    /* product width, m */
        {"I", 0.04},   /* product height, m */
        {"J", 0.4},    /* product length along the air flow, m */
        {"K", 1050.0}, /* product density, kg/m3 */
        {"L", 278.15}, /* start temperature, K (+5 C) */
        {"M", 255.15}, /* required end temperature, K (-18 C) */
        {"P", 0.01},   /* top-face resistance, m2 K/W */
        {"Q", 0.01},   /* side-face resistance, m2 K/W */
        {"R", 0.02},   /* bottom-face resistance, m2 K/W */
    };
    const int vogner = 2, hyller = 2;
    int32_t feil = 0;
    int32_t steg = 0, timer = 0, minutter = 0, sekunder = 0;
    double utluft = 0.0;
    size_t k;
    int v, h;

    for (k = 0; k < sizeof parametre / sizeof parametre[0]; ++k) {
        frys(parametre[k].id, parametre[k].verdi, &feil);
        if (feil != TOVRIK_OK) return 2;
    }
    frysINT("G", vogner, &feil); /* trolleys */
    if (feil != TOVRIK_OK) return 2;
    frysINT("O", hyller, &feil); /* shelves per trolley */
    if (feil != TOVRIK_OK) return 2;
    frysINT("N", 4, &feil); /* products side by side in the cross-section, 2 to a shelf */
    if (feil != TOVRIK_OK) return 2;
    for (v = 0; v < vogner; ++v) {
        for (h = 0; h < hyller; ++h) {
            frysHASTIGHET("C", v, h, h == 0 ? 4.0 : 3.0, &feil); /* air speed, m/s */
            if (feil != TOVRIK_OK) return 2;
        }
    }

    if (frysTunnel() != TOVRIK_RUN_FROZEN) {
        printf("Not frozen within the step table\n");
        return 1;
    }

    hentDIV("D", 0, &steg, &feil);
    frysHentVariabelverdiINT("W", &timer, &feil);
    frysHentVariabelverdiINT("X", &minutter, &feil);
    frysHentVariabelverdiINT("Y", &sekunder, &feil);
    printf("Frozen after step %d: %d h %02d min %02d s\n", (int)steg, (int)timer, (int)minutter,
           (int)sekunder);
    /* The exit air of a shelf is read as the trolley after the last one. */
    for (h = 0; h < hyller; ++h) {
        frysHentResultatVogn("S", vogner, h, steg, &utluft, &feil);
        if (feil != TOVRIK_OK) return 2;
        printf("Exit air on shelf %d: %.3f K\n", h, utluft);
    }
    return 0;
}
