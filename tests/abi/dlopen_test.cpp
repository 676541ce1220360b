// libtovrik.so loaded the way a host program loads it: by path with dlopen, every
// function found by its unadorned name with dlsym. The library holds one model per
// process, so each test sets whatever it reads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "tovrik.h"

namespace {

const std::set<std::string> exportedNames = {
    "frysTunnel",    "frys",    "frysINT",
    "frysHASTIGHET", "hentDIV", "hentDIV2",
    "frysHentVariabelverdi", "frysHentVariabelverdiINT", "frysHentResultatVogn",
    "frysHentTempFelt",
};

// The ten functions as a host holds them: pointers found by name, typed from the header.
struct Tovrik {
    decltype(&::frysTunnel) frysTunnel;
    decltype(&::frys) frys;
    decltype(&::frysINT) frysINT;
    decltype(&::frysHASTIGHET) frysHASTIGHET;
    decltype(&::hentDIV) hentDIV;
    decltype(&::hentDIV2) hentDIV2;
    decltype(&::frysHentVariabelverdi) frysHentVariabelverdi;
    decltype(&::frysHentVariabelverdiINT) frysHentVariabelverdiINT;
    decltype(&::frysHentResultatVogn) frysHentResultatVogn;
    decltype(&::frysHentTempFelt) frysHentTempFelt;
};

template <typename Function>
void resolve(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    ASSERT_NE(function, nullptr) << name << ": " << dlerror();
}

// Each test loads the library and finds the ten functions; a failure to do either is
// a failure of the test, not a reason to skip it.
class Vert : public ::testing::Test {
  protected:
    void SetUp() override
    {
        handle = dlopen(TOVRIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        resolve(handle, "frysTunnel", lib.frysTunnel);
        resolve(handle, "frys", lib.frys);
        resolve(handle, "frysINT", lib.frysINT);
        resolve(handle, "frysHASTIGHET", lib.frysHASTIGHET);
        resolve(handle, "hentDIV", lib.hentDIV);
        resolve(handle, "hentDIV2", lib.hentDIV2);
        resolve(handle, "frysHentVariabelverdi", lib.frysHentVariabelverdi);
        resolve(handle, "frysHentVariabelverdiINT", lib.frysHentVariabelverdiINT);
        resolve(handle, "frysHentResultatVogn", lib.frysHentResultatVogn);
        resolve(handle, "frysHentTempFelt", lib.frysHentTempFelt);
    }

    void TearDown() override
    {
        if (handle != nullptr) dlclose(handle);
    }

    void* handle = nullptr;
    Tovrik lib{};
    std::int32_t feil = 777;
};

TEST_F(Vert, FindsEveryExportedFunctionAndNothingOfTheModelInside)
{
    for (const auto& name : exportedNames) EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
    // The C++ model behind them stays hidden.
    EXPECT_EQ(dlsym(handle, "_ZN6tovrik8nyModellEv"), nullptr);
    EXPECT_EQ(dlsym(handle, "_ZN6tovrik6modell4frysEPKcdPi"), nullptr);
}

TEST_F(Vert, SetsAndReadsParametersThroughTheLibrary)
{
    lib.frys("D", 238.15, &feil);
    EXPECT_EQ(feil, TOVRIK_OK);
    lib.frys("Kaldere", 1050.0, &feil);
    EXPECT_EQ(feil, TOVRIK_OK);
    double verdi = 0.0;
    lib.frysHentVariabelverdi("D", &verdi, &feil);
    EXPECT_EQ(feil, TOVRIK_OK);
    EXPECT_EQ(verdi, 238.15);
    lib.frysHentVariabelverdi("K", &verdi, &feil);
    EXPECT_EQ(verdi, 1050.0);

    lib.frysINT("O", 7, &feil);
    EXPECT_EQ(feil, TOVRIK_OK);
    std::int32_t antall = 0;
    lib.frysHentVariabelverdiINT("O", &antall, &feil);
    EXPECT_EQ(feil, TOVRIK_OK);
    EXPECT_EQ(antall, 7);

    lib.frysHASTIGHET("C", 9, 9, 4.0, &feil);
    EXPECT_EQ(feil, TOVRIK_OK);
}

TEST_F(Vert, StatusCodesComeThroughTheLibrary)
{
    lib.frysINT("G", 2, &feil);
    ASSERT_EQ(feil, TOVRIK_OK);
    std::int32_t heltall = 0;
    double verdi = 0.0;

    lib.frys("G", 1.0, &feil);
    EXPECT_EQ(feil, TOVRIK_FRYS_UNKNOWN_ID);
    lib.frysINT("A", 1, &feil);
    EXPECT_EQ(feil, TOVRIK_FRYSINT_UNKNOWN_ID);
    lib.frysINT("G", 11, &feil);
    EXPECT_EQ(feil, TOVRIK_FRYSINT_COUNT_OUT_OF_RANGE);
    lib.frysHASTIGHET("D", 0, 0, 1.0, &feil);
    EXPECT_EQ(feil, TOVRIK_HASTIGHET_UNKNOWN_ID);
    lib.frysHASTIGHET("C", 10, 0, 1.0, &feil);
    EXPECT_EQ(feil, TOVRIK_HASTIGHET_INDEX_OUT_OF_RANGE);
    lib.hentDIV("E", 0, &heltall, &feil);
    EXPECT_EQ(feil, TOVRIK_HENTDIV_UNKNOWN_ID);
    lib.hentDIV("A", 800, &heltall, &feil);
    EXPECT_EQ(feil, TOVRIK_HENTDIV_STEP_OUT_OF_RANGE);
    lib.hentDIV2("A", 0, &heltall, &feil);
    EXPECT_EQ(feil, TOVRIK_HENTDIV_UNKNOWN_ID);
    lib.hentDIV2("E", -1, &heltall, &feil);
    EXPECT_EQ(feil, TOVRIK_HENTDIV_STEP_OUT_OF_RANGE);
    lib.frysHentVariabelverdi("P", &verdi, &feil);
    EXPECT_EQ(feil, TOVRIK_GETDOUBLE_UNKNOWN_ID);
    lib.frysHentVariabelverdiINT("A", &heltall, &feil);
    EXPECT_EQ(feil, TOVRIK_GETINT_UNKNOWN_ID);
    lib.frysHentResultatVogn("S", 3, 0, 0, &verdi, &feil);
    EXPECT_EQ(feil, TOVRIK_RESULT_TROLLEY_OUT_OF_RANGE);
    lib.frysHentResultatVogn("A", 2, 0, 0, &verdi, &feil);
    EXPECT_EQ(feil, TOVRIK_RESULT_UNKNOWN_ID);
    lib.frysHentResultatVogn("S", 2, 10, 0, &verdi, &feil);
    EXPECT_EQ(feil, TOVRIK_RESULT_INDEX_OUT_OF_RANGE);
    lib.frysHentTempFelt("TEMPERATUR", 0, 0, 0, 0, 0, &verdi, &feil);
    EXPECT_EQ(feil, TOVRIK_TEMPFELT_UNKNOWN_ID);
    lib.frysHentTempFelt("TEMP", 0, 0, 0, 50, 0, &verdi, &feil);
    EXPECT_EQ(feil, TOVRIK_TEMPFELT_INDEX_OUT_OF_RANGE);
}

// No products: the first computed step passes the stop test at once.
TEST_F(Vert, RunsWithoutTrolleysAndReportsTheFinalStep)
{
    lib.frys("D", 238.15, &feil);
    lib.frys("K", 1050.0, &feil);
    lib.frys("L", 278.15, &feil);
    lib.frys("M", 255.15, &feil);
    lib.frysINT("G", 0, &feil);
    lib.frysINT("O", 0, &feil);
    ASSERT_EQ(feil, TOVRIK_OK);
    EXPECT_EQ(lib.frysTunnel(), TOVRIK_RUN_FROZEN);

    std::int32_t steg = 0;
    lib.hentDIV("D", 0, &steg, &feil);
    EXPECT_EQ(feil, TOVRIK_OK);
    EXPECT_EQ(steg, 2);
    lib.frysHentVariabelverdiINT("V", &steg, &feil);
    EXPECT_EQ(steg, 2);
    std::int32_t sekunder = 0;
    lib.hentDIV2("E", 2, &sekunder, &feil);
    EXPECT_EQ(feil, TOVRIK_OK);
    EXPECT_EQ(sekunder, 1);
}

// The dynamic symbol table lists the ten functions and nothing else.
TEST(Eksport, TheLibraryExportsExactlyTheTenFunctions)
{
    const std::string command = std::string(TOVRIK_NM) + " -D --defined-only '" + TOVRIK_LIBRARY_PATH + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr) << command;
    std::string listing;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) listing += buffer;
    ASSERT_EQ(pclose(pipe.release()), 0) << command << "\n" << listing;

    // Each line: address, type letter, name.
    std::set<std::string> defined;
    std::istringstream lines(listing);
    std::string address, type, name;
    while (lines >> address >> type >> name) {
        EXPECT_EQ(type, "T") << name << " is not a global function";
        defined.insert(name);
    }
    EXPECT_EQ(defined, exportedNames) << listing;
}

} // namespace
