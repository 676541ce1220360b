/*
 * A host program in C, linked only against libtovrik.so, that the Python tests
 * compare against.
 *
 *   c_reference status
 *       prints the header's status list and the results of frysTunnel as
 *       "status NAME VALUE TEXT" and "run NAME VALUE" lines.
 *   c_reference run SETTING...
 *       sets each SETTING, runs the tunnel and prints every result that the
 *       Python Result holds. A SETTING is ID=VALUE (G, N and O through frysINT,
 *       every other identifier through frys) or hast:VOGN:HYLLE=VALUE
 *       (frysHASTIGHET). Doubles are printed in hexadecimal, exact to the bit.
 *
 * Exit status 0, or 2 when an argument is bad or the library rejects a call.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tovrik.h"

enum { ROWS = 10, COLUMNS = 50 };

static void check(int32_t feil, const char *function, const char *id)
{
    if (feil != TOVRIK_OK) {
        fprintf(stderr, "c_reference: %s(\"%s\") returned status %d\n", function, id, (int)feil);
        exit(2);
    }
}

static void print_status_list(void)
{
#define PRINT_STATUS(name, value, text) printf("status %s %d %s\n", #name, (int)(value), text);
    TOVRIK_STATUS_LIST(PRINT_STATUS)
#undef PRINT_STATUS
    printf("run TOVRIK_RUN_FROZEN %d\n", TOVRIK_RUN_FROZEN);
    printf("run TOVRIK_RUN_NOT_FROZEN %d\n", TOVRIK_RUN_NOT_FROZEN);
    printf("run TOVRIK_RUN_BAD_COUNTS %d\n", TOVRIK_RUN_BAD_COUNTS);
}

static void apply_setting(const char *setting)
{
    int32_t feil = 0;
    int vogn = 0;
    int hylle = 0;
    double speed = 0.0;
    if (sscanf(setting, "hast:%d:%d=%lf", &vogn, &hylle, &speed) == 3) {
        frysHASTIGHET("C", vogn, hylle, speed, &feil);
        check(feil, "frysHASTIGHET", "C");
        return;
    }
    const char id[2] = {setting[0], '\0'};
    if (setting[0] == '\0' || setting[1] != '=') {
        fprintf(stderr, "c_reference: bad setting \"%s\"\n", setting);
        exit(2);
    }
    if (strchr("GNO", setting[0]) != NULL) {
        frysINT(id, (int32_t)strtol(setting + 2, NULL, 10), &feil);
        check(feil, "frysINT", id);
    } else {
        frys(id, strtod(setting + 2, NULL), &feil);
        check(feil, "frys", id);
    }
}

static int32_t get_int(const char *id)
{
    int32_t feil = 0;
    int32_t verdi = 0;
    frysHentVariabelverdiINT(id, &verdi, &feil);
    check(feil, "frysHentVariabelverdiINT", id);
    return verdi;
}

static double get_result(const char *id, int vogn, int hylle, int steg)
{
    int32_t feil = 0;
    double verdi = 0.0;
    frysHentResultatVogn(id, vogn, hylle, steg, &verdi, &feil);
    check(feil, "frysHentResultatVogn", id);
    return verdi;
}

static void print_field(int vogn, int hylle, int steg)
{
    printf("field %d %d %d", vogn, hylle, steg);
    for (int yret = 0; yret < ROWS; ++yret) {
        for (int xret = 0; xret < COLUMNS; ++xret) {
            int32_t feil = 0;
            double verdi = 0.0;
            frysHentTempFelt("TEMP", vogn, hylle, steg, xret, yret, &verdi, &feil);
            check(feil, "frysHentTempFelt", "TEMP");
            printf(" %a", verdi);
        }
    }
    printf("\n");
}

static void print_run(void)
{
    const int32_t result = frysTunnel();
    int32_t feil = 0;
    int32_t final_step = 0;
    int32_t seconds = 0;
    double entalpivarme = 0.0;
    hentDIV("D", 0, &final_step, &feil);
    check(feil, "hentDIV", "D");
    hentDIV2("E", final_step, &seconds, &feil);
    check(feil, "hentDIV2", "E");
    frysHentVariabelverdi("Z", &entalpivarme, &feil);
    check(feil, "frysHentVariabelverdi", "Z");
    const int trolleys = get_int("G");
    const int shelves = get_int("O");

    printf("result %d\nfinal %d\nseconds %d\n", (int)result, (int)final_step, (int)seconds);
    printf("hms %d %d %d\n", (int)get_int("W"), (int)get_int("X"), (int)get_int("Y"));
    printf("entalpivarme %a\n", entalpivarme);
    for (int steg = 2; steg <= final_step; ++steg) {
        int32_t total = 0;
        hentDIV2("E", steg, &total, &feil);
        check(feil, "hentDIV2", "E");
        printf("time %d %d\n", steg, (int)total);
    }
    /* Position `trolleys` of the air table holds the exit air. */
    for (int vogn = 0; vogn <= trolleys; ++vogn)
        for (int hylle = 0; hylle < shelves; ++hylle)
            for (int steg = 2; steg <= final_step; ++steg)
                printf("air %d %d %d %a\n", vogn, hylle, steg, get_result("S", vogn, hylle, steg));
    for (int vogn = 0; vogn < trolleys; ++vogn)
        for (int hylle = 0; hylle < shelves; ++hylle)
            for (int steg = 2; steg <= final_step; ++steg)
                printf("heat %d %d %d %a %a\n", vogn, hylle, steg,
                       get_result("Q", vogn, hylle, steg), get_result("R", vogn, hylle, steg));
    for (int vogn = 0; vogn < trolleys; ++vogn)
        for (int hylle = 0; hylle < shelves; ++hylle)
            for (int steg = 0; steg <= final_step; ++steg) print_field(vogn, hylle, steg);
}

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "status") == 0) {
        print_status_list();
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "run") == 0) {
        for (int k = 2; k < argc; ++k) apply_setting(argv[k]);
        print_run();
        return 0;
    }
    fprintf(stderr, "usage: c_reference status | c_reference run SETTING...\n");
    return 2;
}
