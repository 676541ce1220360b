#!/usr/bin/env bash
# libtovrik.so takes from the mathematics library only functions whose results IEEE
# 754 defines exactly (square root, fused multiply-add, scaling by powers of two,
# rounding to a whole number):
# those give the same bits on every machine, unlike pow, exp or log, whose last bits
# depend on the library and the processor. Argument: the shared library.
set -euo pipefail
library=$1
exact="copysign fabs floor fma ldexp scalbn sqrt"
libm=$(ldd "$library" | awk '$1 ~ /^libm\.so/ { print $3 }')
[ -n "$libm" ] || exit 0
imported=$(nm -D --undefined-only "$library" | awk '{ sub(/@.*/, "", $2); print $2 }' | sort -u)
offered=$(nm -D --defined-only "$libm" | awk '{ sub(/@.*/, "", $3); print $3 }' | sort -u)
wrong=()
for name in $(comm -12 <(echo "$imported") <(echo "$offered")); do
  [[ " $exact " == *" $name "* ]] || wrong+=("$name")
done
if [ ${#wrong[@]} -gt 0 ]; then
  echo "libtovrik.so calls these functions of $libm: ${wrong[*]}"
  exit 1
fi
