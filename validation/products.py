#!/usr/bin/env python3
"""Products from their composition against published measured data.

The enthalpy of white fish, measured above a datum of -40 C (FAO Fisheries Technical
Paper 340, W. A. Johnston et al., "Freezing and refrigerated storage in fisheries",
1994, tables 30 and 31, kcal/kg), and the share of its water frozen, against the
model's cod from its composition; the model's conductivity against the values
published for unfrozen chicken and frozen lean beef; and the freezing times of slabs
of cod, lean beef and potato against Pham's method (validation/pham.py) with the
model's own properties.

Usage:
    products.py --check --frysetunnel PATH --curves PATH   the test
    products.py --write --frysetunnel PATH --curves PATH   docs/products.md's tables and picture
"""

import argparse
import dataclasses
import pathlib
import sys

import pham

KELVIN = 273.15
KCAL = 4186.8  # J per kcal (international table calorie)
DOCS = pathlib.Path(__file__).resolve().parent.parent / "docs"
BEGIN = "<!-- products validation: made by validation/products.py --write -->"
END = "<!-- end of products validation -->"
ENTHALPY_TOLERANCE = 0.05
TIME_TOLERANCE = 0.10
# Published unfrozen meat conductivities scatter by 7.0 % (one standard deviation)
# about a composition model (Agricultural and Biological Chemistry 46 (5), 1235, at
# www.jstage.jst.go.jp/article/bbb1961/46/5/46_5_1235), and composition models claim
# about 10 % (Pham 1996): the test holds the unfrozen points within 10 %. Frozen ones
# scatter by 15.4 % (the same source) and depend on whether the heat flows along the
# fibres, which no composition describes: the test holds them within 15 %.
UNFROZEN_CONDUCTIVITY_TOLERANCE = 0.10
FROZEN_CONDUCTIVITY_TOLERANCE = 0.15

# FAO FTP 340, table 31: white fish, enthalpy above -40 C, kcal/kg.
WHITE_FISH = [(-40, 0.00), (-36, 1.77), (-32, 3.60), (-28, 5.55), (-24, 7.67), (-20, 10.03), (-16, 12.69),
              (-14, 14.18), (-12, 15.84), (-10, 17.73), (-8, 19.99), (-6, 23.01), (-4, 28.05), (-3, 32.70),
              (-2, 42.16), (-1, 71.16), (0, 77.16), (2, 78.90), (4, 80.65), (6, 82.39), (8, 84.14), (10, 85.89),
              (12, 87.64), (16, 91.94), (20, 94.65)]
# The white fish's initial freezing point, "about -1 C" (the same source), K: the model's
# cod takes it in place of the list's -2.2 C, as a scenario's sammensetning.frysepunkt
# would give it.
WHITE_FISH_FREEZING = KELVIN - 1.0
# The same source's table 30, the heat removed in freezing white fish from a start
# temperature to -30 or -18 C, kcal/kg, for the starts of +20 C and below; its entry
# for +20 C to -18 C reads "8.3" in the scan, a digit lost, and is left out. Its values
# are table 31's differences to the rounding: more starts, not more measurements.
TABLE_30 = {(-30.0, 20.0): 90.1, (-30.0, 15.0): 85.7, (-30.0, 10.0): 81.3, (-30.0, 5.0): 76.9,
            (-18.0, 15.0): 78.9, (-18.0, 10.0): 74.5, (-18.0, 5.0): 70.1}
# The heat that freezing takes, compared within the tolerance: from -30 C (between
# table 31's -32 and -28 C) to 0 C, just above the initial freezing point, and table 30's.
FREEZING_SPANS = [(-30.0, 0.0)] + sorted(TABLE_30)
# The share of white fish's water frozen, the same source's section 19: "55% frozen at
# -2.2°C, 70% frozen at -5.0°C", given to the nearest 5 %.
WHITE_FISH_FROZEN = [(-2.2, 0.55), (-5.0, 0.70)]


@dataclasses.dataclass(frozen=True)
class Conductivity:
    """A published conductivity beside the model's."""

    food: str
    celsius: float
    published: float  # W/(m K)
    frozen: bool
    source: str


SOURCES = {
    "Sweat et al. 1973": "V. E. Sweat, C. G. Haugh and W. J. Stadelman, \"Thermal conductivity of chicken meat at "
                         "temperatures between −75 and 20 °C\", J. Food Sci. (1973), doi:10.1111/"
                         "j.1365-2621.1973.tb02802.x: white meat, k = 0.476 + 0.00060 t W/(m·K) from 0 to 20 °C, "
                         "fitted to their measurements at 0, 10 and 20 °C",
    "Barrera and Zaritzky 1983": "frozen lean meat, \"ca. 1.3 W m⁻¹ °C⁻¹ at −30 °C\", Barrera and Zaritzky "
                                 "(1983) as S. J. James and C. James, Meat Refrigeration (2002), "
                                 "section 13.2.3, give it",
}
CONDUCTIVITIES = [
    Conductivity("chicken_breast", t, round(0.476 + 0.00060 * t, 3), False, "Sweat et al. 1973")
    for t in (0.0, 10.0, 20.0)
] + [Conductivity("beef_lean", -30.0, 1.3, True, "Barrera and Zaritzky 1983")]

# Unfrozen thermal diffusivities, m2/s, as The Engineering ToolBox (2020), "Foodstuff -
# Thermal Diffusivity", lists them (no source of its own given): codfish with 81 % water
# and strawberry flesh with 92 %, both at 5 C. The model's is k / (rho c) with the
# density of the freezing-time slabs, 1050 kg/m3; the model gives no density of its own.
DIFFUSIVITIES = [("cod", 5.0, 1.22e-7), ("strawberries", 5.0, 1.27e-7)]
DIFFUSIVITY_DENSITY = 1050.0


# Slabs of three foods where Pham's method is at home (Biot numbers 0.2 to 0.8).
TIME_CASES = [
    pham.Case(thickness=H, air=T, resistance=R, food=F)
    for F in ("cod", "beef_lean", "potato")
    for (H, T, R) in ((0.05, -35.0, 0.02), (0.10, -35.0, 0.0), (0.05, -25.0, 0.02), (0.08, -40.0, 0.02))
]
# And thinner ones, shown in the docs beside them.
THIN_CASES = [pham.Case(thickness=0.02, air=-35.0, resistance=0.0, food=F) for F in ("cod", "beef_lean", "potato")]


def interpolated(table, t):
    for (t0, h0), (t1, h1) in zip(table, table[1:]):
        if t0 <= t <= t1:
            return h0 + (h1 - h0) * (t - t0) / (t1 - t0)
    raise ValueError(f"{t} C lies outside the table")


def measured_change(span):
    low, high = span
    if span in TABLE_30:
        return TABLE_30[span] * KCAL
    return (interpolated(WHITE_FISH, high) - interpolated(WHITE_FISH, low)) * KCAL


def source_of(span):
    return "table 30" if span in TABLE_30 else "table 31"


def model_change(curves, span):
    low, high = span
    return curves.enthalpy(high) - curves.enthalpy(low)


def enthalpy_findings(tool):
    cod = pham.Curves(tool, "cod", WHITE_FISH_FREEZING)
    return [(span, model_change(cod, span), measured_change(span)) for span in FREEZING_SPANS]


def shown(value, spec):
    return pham.shown(value, spec)


def enthalpy_table(tool):
    cod = pham.Curves(tool, "cod", WHITE_FISH_FREEZING)
    temperatures = [t for t, _ in WHITE_FISH]
    h, k = cod.sample(temperatures)
    lines = ["| °C | measured, kJ/kg | model, kJ/kg | model − measured, kJ/kg | model k, W/(m·K) |",
             "|---:|---:|---:|---:|---:|"]
    for (t, measured), model, conductivity in zip(WHITE_FISH, h, k):
        m = measured * KCAL / 1000
        lines.append(f"| {shown(t, '.0f')} | {m:.1f} | {model / 1000:.1f} | {shown(model / 1000 - m, '+.1f')} | "
                     f"{conductivity:.3f} |")
    return "\n".join(lines)


def change_table(findings):
    lines = ["| from, °C | to, °C | measured, kJ/kg | model, kJ/kg | model − measured | FAO FTP 340 |",
             "|---:|---:|---:|---:|---:|---|"]
    for span, model, measured in findings:
        low, high = span
        lines.append(f"| {shown(low, '.0f')} | {shown(high, '.0f')} | {measured / 1000:.1f} | {model / 1000:.1f} | "
                     f"{pham.percent(model / measured)} | {source_of(span)} |")
    return "\n".join(lines)


def frozen_water_table(tool):
    cod = pham.Curves(tool, "cod", WHITE_FISH_FREEZING)
    model = cod.frozen_water([t for t, _ in WHITE_FISH_FROZEN])
    lines = ["| °C | measured, % of the water | model, % of the water |", "|---:|---:|---:|"]
    for (t, measured), m in zip(WHITE_FISH_FROZEN, model):
        lines.append(f"| {shown(t, '.1f')} | {100 * measured:.0f} | {100 * m:.1f} |")
    return "\n".join(lines)


def conductivity_findings(tool):
    """Per published conductivity: the point and the model's value at it, W/(m K)."""
    return [(c, pham.Curves(tool, c.food).sample([c.celsius])[1][0]) for c in CONDUCTIVITIES]


def conductivity_table(findings):
    lines = ["| food | °C | published, W/(m·K) | model, W/(m·K) | model − published | source |",
             "|---|---:|---:|---:|---:|---|"]
    for c, k in findings:
        lines.append(f"| {c.food} | {shown(c.celsius, '.0f')} | {c.published:.3f} | {k:.3f} | "
                     f"{pham.percent(k / c.published)} | {c.source} |")
    cited = dict.fromkeys(c.source for c, _ in findings)
    return "\n".join(lines) + "\n\n" + "\n".join(f"- {key}: {SOURCES[key]}." for key in cited)


def diffusivity_table(tool):
    lines = ["| food | °C | listed, 10⁻⁷ m²/s | model, 10⁻⁷ m²/s | model − listed |", "|---|---:|---:|---:|---:|"]
    for food, t, listed in DIFFUSIVITIES:
        _, _, c, k, _ = pham.Curves(tool, food).rows([t])[0]
        model = k / (DIFFUSIVITY_DENSITY * c)
        lines.append(f"| {food} | {shown(t, '.0f')} | {listed * 1e7:.2f} | {model * 1e7:.2f} | "
                     f"{pham.percent(model / listed)} |")
    return "\n".join(lines)


def time_table(results):
    head = ["food", "thickness, m", "air, °C", "packaging, m²·K/W", "Bi", "model, h", "Pham, h", "model − Pham"]
    lines = ["| " + " | ".join(head) + " |", "|---|" + "---:|" * (len(head) - 1)]
    for r in results:
        c = r.case
        lines.append(f"| {c.food} | {c.thickness:.2f} | {shown(c.air, '.0f')} | {c.resistance:.2f} | {r.biot:.2f} | "
                     f"{pham.hours(r.model)} | {pham.hours(r.pham)} | {pham.percent(r.ratio)} |")
    return "\n".join(lines)


def plot(tool, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, (left, right) = plt.subplots(1, 2, figsize=(10.4, 4.4))
    temperatures = [-40 + 0.1 * k for k in range(601)]
    h, _ = pham.Curves(tool, "cod", WHITE_FISH_FREEZING).sample(temperatures)
    left.plot(temperatures, [v / 1000 for v in h], label="model, cod from its composition")
    left.plot([t for t, _ in WHITE_FISH], [v * KCAL / 1000 for _, v in WHITE_FISH], "o", markersize=4,
              label="white fish, measured (FAO FTP 340, table 31)")
    left.set_ylabel("enthalpy above −40 °C, kJ/kg")
    left.legend(fontsize=8, loc="upper left")
    for food in dict.fromkeys(c.food for c in CONDUCTIVITIES):
        _, k = pham.Curves(tool, food).sample(temperatures)
        line, = right.plot(temperatures, k, label=f"model, {food}")
        points = [c for c in CONDUCTIVITIES if c.food == food]
        right.plot([c.celsius for c in points], [c.published for c in points], "o", color=line.get_color(),
                   markersize=5, label=f"published, {food}")
    right.set_ylabel("conductivity, W/(m·K)")
    right.legend(fontsize=8, loc="upper right")
    for axes in (left, right):
        axes.set_xlabel("temperature, °C")
        axes.grid(True, alpha=0.3)
    figure.tight_layout()
    figure.savefig(path, dpi=110)


def write_docs(frysetunnel, tool):
    curves = pham.Curves(tool)
    times = pham.compare(frysetunnel, curves, TIME_CASES + THIN_CASES)
    block = "\n\n".join([
        BEGIN,
        "### Enthalpy of cod against white fish",
        enthalpy_table(tool),
        "The heat that freezing takes, which the test holds within 5 %:",
        change_table(enthalpy_findings(tool)),
        "The share of the water frozen, which FAO gives to the nearest 5 %:",
        frozen_water_table(tool),
        "![The model's enthalpy of cod against the measured enthalpy of white fish, and its conductivity "
        "against the published values](products.png)",
        "### Conductivity",
        "The test holds the unfrozen values within 10 % and the frozen one within 15 %:",
        conductivity_table(conductivity_findings(tool)),
        "Unfrozen thermal diffusivity, k/(ρc), for cod and strawberries, whose conductivity no measured value "
        "above holds: as The Engineering ToolBox (2020, \"Foodstuff – Thermal Diffusivity\") lists it, without "
        f"a source of its own, against the model's with a density of {DIFFUSIVITY_DENSITY:.0f} kg/m³ (the model "
        "gives none; 3 % more density makes the model's value 3 % less). Shown, not held:",
        diffusivity_table(tool),
        "### Freezing times against Pham's method",
        "Slabs 0.4 m wide and 0.6 m long, alone in the tunnel, 25 W/(m²·K), from +5 °C to −18 °C at the centre; "
        "the test holds the first twelve within 10 %:",
        time_table(times),
        END,
    ])
    doc = DOCS / "products.md"
    text = doc.read_text()
    begin, end = text.index(BEGIN), text.index(END) + len(END)
    doc.write_text(text[:begin] + block + text[end:])
    plot(tool, DOCS / "products.png")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", action="store_true")
    mode.add_argument("--write", action="store_true")
    parser.add_argument("--frysetunnel", required=True)
    parser.add_argument("--curves", required=True)
    args = parser.parse_args(argv)
    if args.write:
        write_docs(args.frysetunnel, args.curves)
        return 0
    failed = False
    for span, model, measured in enthalpy_findings(args.curves):
        print(f"cod {span}: model {model / 1000:.1f} kJ/kg, measured {measured / 1000:.1f} kJ/kg")
        if abs(model / measured - 1) > ENTHALPY_TOLERANCE:
            print(f"enthalpy change {span} outside ±5 %", file=sys.stderr)
            failed = True
    for c, k in conductivity_findings(args.curves):
        print(f"{c.food} at {c.celsius} C: model {k:.3f} W/(m K), published {c.published:.3f} W/(m K)")
        tolerance = FROZEN_CONDUCTIVITY_TOLERANCE if c.frozen else UNFROZEN_CONDUCTIVITY_TOLERANCE
        if abs(k / c.published - 1) > tolerance:
            print(f"conductivity of {c.food} at {c.celsius} C outside ±{100 * tolerance:.0f} %", file=sys.stderr)
            failed = True
    results = pham.compare(args.frysetunnel, pham.Curves(args.curves), TIME_CASES)
    print(time_table(results))
    for r in results:
        if abs(r.ratio - 1) > TIME_TOLERANCE:
            print(f"outside ±10 %: {r.case}: model {pham.hours(r.model)} h, Pham {pham.hours(r.pham)} h",
                  file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
