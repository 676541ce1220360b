// The tables of a model as raw bytes, for comparing two models bit for bit.
#ifndef TOVRIK_TEST_TABLES_H
#define TOVRIK_TEST_TABLES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frysprodukt.h"

namespace tovrik::test {

struct Table {
    const char* name;
    const void* data;
    std::size_t bytes;
};

// Every value that a getter can read: parameters, step table, clock, air, heat and
// the whole temperature history.
std::vector<Table> resultTables(const modell& m);

// The shared work tables that a product step overwrites.
std::vector<Table> workTables(const modell& m);

// FNV-1a over the bytes of the tables, in order.
std::uint64_t digest(const std::vector<Table>& tables);

// Where two lists of the same tables first differ ("" when they are bit-identical):
// the table's name and the index of the first differing double.
std::string firstDifference(const std::vector<Table>& a, const std::vector<Table>& b);

} // namespace tovrik::test

#endif
