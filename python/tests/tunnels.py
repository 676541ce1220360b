"""Small tunnels for the tests, each written twice by hand: by the model's names
for tovrik.Tunnel, and by identifier for the C host program c_reference. Thin
products freeze in few steps."""

import tovrik

# Two trolleys of two shelves, a different air speed at each, constant supply air.
TWO_BY_TWO = (
    dict(tunnel={"bredde": 1.0, "hoyde": 1.8, "temp": 233.15, "luftRHO": 1.40, "luftCP": 1006.0},
         produkt={"Bredde": 0.05, "Hoyde": 0.01, "Lengde": 0.3, "Tetthet": 1000.0,
                  "starttemp": 278.15, "sluttemp": 255.15,
                  "antallVogner": 2, "antallHOY": 2, "antallPro": 12},
         motstand={"over": 0.01, "siden": 0.02, "under": 0.03},
         hastighet=[[4.0, 2.5], [3.0, 5.0]], type=0),
    ["A=1.0", "B=1.8", "D=233.15", "E=1.40", "F=1006.0", "C=0",
     "H=0.05", "I=0.01", "J=0.3", "K=1000.0", "L=278.15", "M=255.15", "G=2", "O=2", "N=12",
     "P=0.01", "Q=0.02", "R=0.03",
     "hast:0:0=4.0", "hast:0:1=2.5", "hast:1:0=3.0", "hast:1:1=5.0"],
)

# One trolley of two shelves on the pull-down curve, one speed for both.
PULL_DOWN = (
    dict(tunnel={"bredde": 1.2, "hoyde": 2.0, "temp": 243.15, "luftRHO": 1.45, "luftCP": 1005.0},
         produkt={"Bredde": 0.04, "Hoyde": 0.008, "Lengde": 0.2, "Tetthet": 1080.0,
                  "starttemp": 268.15, "sluttemp": 258.15,
                  "antallVogner": 1, "antallHOY": 2, "antallPro": 20},
         motstand={"over": 0.0, "siden": 0.05, "under": 0.02},
         hastighet=3.5, type=1),
    ["A=1.2", "B=2.0", "D=243.15", "E=1.45", "F=1005.0", "C=1",
     "H=0.04", "I=0.008", "J=0.2", "K=1080.0", "L=268.15", "M=258.15", "G=1", "O=2", "N=20",
     "P=0.0", "Q=0.05", "R=0.02", "hast:0:0=3.5", "hast:0:1=3.5"],
)

# The pull-down curve stays above 231 K through step 799, so a required end
# temperature of 220 K is never reached.
NOT_FROZEN = (
    dict(tunnel={"bredde": 1.2, "hoyde": 2.2, "temp": 210.0, "luftRHO": 1.45, "luftCP": 1005.0},
         produkt={"Bredde": 0.05, "Hoyde": 0.01, "Lengde": 0.3, "Tetthet": 1050.0,
                  "starttemp": 278.15, "sluttemp": 220.0,
                  "antallVogner": 1, "antallHOY": 1, "antallPro": 16},
         motstand={"over": 0.02, "siden": 0.02, "under": 0.03},
         hastighet=4.0, type=1),
    ["A=1.2", "B=2.2", "D=210.0", "E=1.45", "F=1005.0", "C=1",
     "H=0.05", "I=0.01", "J=0.3", "K=1050.0", "L=278.15", "M=220.0", "G=1", "O=1", "N=16",
     "P=0.02", "Q=0.02", "R=0.03", "hast:0:0=4.0"],
)


def tunnel(case):
    return tovrik.Tunnel(**case[0])
