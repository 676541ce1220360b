#!/usr/bin/env python3
"""Writes the seed corpus of c_api_fuzzer to fuzz/corpus/c_api/.

Each seed is a short, readable sequence of calls in the encoding described at the top
of c_api_fuzzer.cpp: a run that freezes, a run that cannot, every identifier set and
read back, indices at and beyond every bound, odd identifiers and null pointers.
"""
import pathlib
import struct

FRYS, FRYSINT, HASTIGHET, HENTDIV, HENTDIV2, GETDOUBLE, GETINT, RESULTAT, TEMPFELT = range(9)
TUNNEL = 0x09


def call(function, null_feil=False, null_verdi=False):
    return bytes([function | (0xF0 if null_feil else 0xE0 if null_verdi else 0)])


def ident(text):
    """An identifier: None for a null pointer, else the string's bytes."""
    if text is None:
        return b"\x80"
    raw = text.encode("utf-8") if isinstance(text, str) else text
    if len(raw) == 1 and raw[0] < 0x80:
        return raw
    if raw == b"":
        return b"\x00"
    if raw == b"TEMP":
        return b"\x81"
    if len(raw) == 4096 and len(set(raw)) == 1:
        return b"\x83" + raw[:1]
    return b"\x84" + bytes([len(raw)]) + raw


def integer(v):
    if -16 <= v < 0x80 - 16:
        return bytes([v + 16])
    return b"\xff" + struct.pack("<i", v)


def double(v):
    return b"\xff" + struct.pack("<d", v)


def frys(id_, v, **flags):
    return call(FRYS, **flags) + ident(id_) + double(v)


def frys_int(id_, v, **flags):
    return call(FRYSINT, **flags) + ident(id_) + integer(v)


def hastighet(id_, vogn, hylle, v, **flags):
    return call(HASTIGHET, **flags) + ident(id_) + integer(vogn) + integer(hylle) + double(v)


def hent_div(id_, steg, **flags):
    return call(HENTDIV, **flags) + ident(id_) + integer(steg)


def hent_div2(id_, steg, **flags):
    return call(HENTDIV2, **flags) + ident(id_) + integer(steg)


def get_double(id_, **flags):
    return call(GETDOUBLE, **flags) + ident(id_)


def get_int(id_, **flags):
    return call(GETINT, **flags) + ident(id_)


def resultat(id_, vogn, hylle, steg, **flags):
    return call(RESULTAT, **flags) + ident(id_) + integer(vogn) + integer(hylle) + integer(steg)


def tempfelt(id_, vogn, hylle, steg, xret, yret, **flags):
    return (call(TEMPFELT, **flags) + ident(id_) + integer(vogn) + integer(hylle) + integer(steg)
            + integer(xret) + integer(yret))


def tunnel(trolleys, shelves):
    return call(TUNNEL) + bytes([trolleys + 3 * shelves])


INT_MIN, INT_MAX = -2**31, 2**31 - 1

SEEDS = {
    "run_freezes": [
        tunnel(1, 1), get_int("V"), hent_div("A", 5), hent_div2("E", 100),
        resultat("S", 1, 0, 10), resultat("Q", 0, 0, 10), tempfelt("TEMP", 0, 0, 10, 25, 5),
    ],
    "run_pulldown_two_by_two": [
        frys("C", 1.0), frys("D", 250.0), hastighet("C", 1, 1, 2.5), tunnel(2, 2),
        resultat("S", 2, 1, 50), resultat("R", 1, 1, 50), resultat("T", 0, 0, 3),
        resultat("U", 1, 0, 3), get_double("Z"), get_int("W"), get_int("X"), get_int("Y"),
    ],
    "run_cannot_freeze": [
        frys("D", 260.0), frys("M", 255.15), frys("D", float("nan")), frys("L", float("inf")),
        tunnel(1, 2), get_int("V"), resultat("S", 1, 1, 799), tempfelt("TEMP", 0, 1, 799, 49, 9),
    ],
    "set_and_read_back": (
        [frys(c, 0.25 * k) for k, c in enumerate("ABCDEFHIJKLMPQR")]
        + [get_double(c) for c in "ABDEFHIJKLMZ"]
        + [frys_int("G", 3), frys_int("N", -7), frys_int("O", 10), frys_int("G", 11),
           frys_int("O", -1), get_int("G"), get_int("N"), get_int("O")]
        + [hastighet("C", 9, 9, 5.0), hastighet("C", 10, 0, 5.0), hastighet("c", 0, 0, 5.0)]
    ),
    "odd_identifiers": [
        frys(None, 1.0), frys("", 1.0), frys("d", 1.0), frys("Dxyz", 240.0),
        frys("D" * 4096, 241.0), frys("\u00e6", 1.0), frys(b"\xff", 1.0),
        tempfelt("temp", 0, 0, 0, 0, 0), tempfelt("TEMPX", 0, 0, 0, 0, 0),
        tempfelt("TEM", 0, 0, 0, 0, 0), tempfelt(None, 0, 0, 0, 0, 0),
        get_int("v"), hent_div2("E\u00e6", 2), resultat("", 0, 0, 0),
    ],
    "indices_at_bounds": (
        [hent_div("A", s) for s in (-1, 0, 799, 800, INT_MIN, INT_MAX)]
        + [hent_div2("E", s) for s in (-1, 799, 800)]
        + [frys_int("G", 10), resultat("S", 10, 9, 799), resultat("Q", 10, 0, 0),
           resultat("S", 11, 0, 0), resultat("X", -1, 0, 0), resultat("S", 0, 10, 0),
           resultat("S", 0, -1, 800)]
        + [tempfelt("TEMP", v, h, s, x, y) for v, h, s, x, y in
           ((9, 9, 799, 49, 9), (10, 0, 0, 0, 0), (0, 10, 0, 0, 0), (0, 0, 800, 0, 0),
            (0, 0, 0, 50, 0), (0, 0, 0, 0, 10), (-1, 0, 0, 0, 0), (0, 0, 0, INT_MIN, INT_MAX))]
        + [hastighet("C", v, h, 1.0) for v, h in ((-1, 0), (0, -1), (9, 10), (INT_MAX, 0))]
    ),
    "special_values": [
        frys("C", float("nan")), frys("C", 1e300), frys("C", float("-inf")), frys("C", 1.9),
        frys("K", 5e-324), frys("H", -0.0), frys("A", 1.7976931348623157e308),
        frys_int("N", INT_MIN), frys_int("N", 0), tunnel(2, 1),
    ],
    "null_pointers": [
        frys("D", 1.0, null_feil=True), frys_int("G", 2, null_feil=True),
        hastighet("C", 0, 0, 1.0, null_feil=True), hent_div("D", 0, null_verdi=True),
        hent_div2("E", 2, null_verdi=True), get_double("A", null_verdi=True),
        get_int("G", null_verdi=True), resultat("S", 0, 0, 0, null_verdi=True),
        resultat("S", 5, 0, 0, null_verdi=True), tempfelt("TEMP", 0, 0, 0, 0, 0, null_verdi=True),
        get_double("A", null_feil=True), resultat("S", 5, 0, 0, null_feil=True),
    ],
}


def main():
    out = pathlib.Path(__file__).resolve().parent / "corpus" / "c_api"
    out.mkdir(parents=True, exist_ok=True)
    for name, calls in SEEDS.items():
        (out / name).write_bytes(b"".join(calls))


if __name__ == "__main__":
    main()
