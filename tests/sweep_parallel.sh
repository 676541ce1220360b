#!/usr/bin/env bash
# A small sweep run whole, then in three shards by GNU parallel: the merged shards must
# be the whole table to the byte, and a merge without one shard must fail naming its
# combinations. Arguments: the frysetunnel program, a scratch directory.
set -euo pipefail
frysetunnel=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# Two trolleys of one shelf of thin products in cold air: about a hundred steps a run.
cat > small.toml <<'TOML'
[tunnel]
temp = 228.15
[produkt]
Bredde = 0.2
Hoyde = 0.02
Lengde = 0.1
antallPro = 4
antallVogner = 2
antallHOY = 1
TOML
vary=(--vary tunnel.temp=223.15:233.15:3 --vary produkt.Hoyde=0.015,0.02 --vary motstand.over=0.01,0.02)

"$frysetunnel" sweep small.toml "${vary[@]}" --jobs 2 --out whole.csv

parallel --will-cite --halt now,fail=1 \
  "$frysetunnel" sweep small.toml "${vary[@]}" --jobs 1 --shard {}/3 --out part-{}.csv ::: 1 2 3

"$frysetunnel" merge part-3.csv part-1.csv part-2.csv --out merged.csv
cmp whole.csv merged.csv
[ "$(grep -c '^[0-9]' merged.csv)" -eq 12 ]

status=0
"$frysetunnel" merge part-1.csv part-3.csv --out partial.csv 2> missing.txt || status=$?
[ "$status" -eq 2 ]
grep -q "missing combinations: 1, 4, 7, 10 (4 of 12)" missing.txt
[ ! -e partial.csv ]
echo "merged shards equal the whole sweep"
