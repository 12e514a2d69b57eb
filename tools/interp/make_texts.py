#!/usr/bin/env python3
"""Writes data/interp/UK.txt, the English interpretation texts of couples.

    python3 tools/interp/make_texts.py data/interp/UK.txt

Every text is composed from the meaning tables below (what a point stands for
between two people, how a sign colours it, what a house is about, how a tone
works), so each one speaks of its own combination. The window and the report
head a text with its Title and MTitle, so a text never repeats them in its
first line. Output format, one record after another:

    @@ Code<TAB>Title<TAB>MTitle
    text lines (joined when shown; "`" starts a paragraph, "|" breaks a line,
    BoldStart/BoldEnd mark bold; %X/%Z name the person and the partner,
    %X1-%X5/%Z1-%Z5 their pronouns and possessives; %PS and %DR take the
    keyword text of the point's sign and of the Descendant ruler's sign)
"""
import sys

POINTS = ["SU", "MO", "ME", "VE", "MA", "JU", "SA", "UR", "NE", "PL", "NN", "SN", "AS", "MC", "DS", "IC"]
SIGNS = ["AR", "TA", "GE", "CN", "LE", "VI", "LI", "SC", "SG", "CP", "AQ", "PI"]

NAME = {
    "SU": "the Sun", "MO": "the Moon", "ME": "Mercury", "VE": "Venus", "MA": "Mars", "JU": "Jupiter",
    "SA": "Saturn", "UR": "Uranus", "NE": "Neptune", "PL": "Pluto", "NN": "the North Node",
    "SN": "the South Node", "AS": "the Ascendant", "MC": "the Midheaven", "DS": "the Descendant",
    "IC": "the Imum Coeli", "DR": "the ruler of the Descendant",
}
SHORT = {
    "SU": "Sun", "MO": "Moon", "ME": "Mercury", "VE": "Venus", "MA": "Mars", "JU": "Jupiter", "SA": "Saturn",
    "UR": "Uranus", "NE": "Neptune", "PL": "Pluto", "NN": "North Node", "SN": "South Node", "AS": "Ascendant",
    "MC": "Midheaven", "DS": "Descendant", "IC": "Imum Coeli", "DR": "Descendant ruler",
}
# What the point stands for in a relationship: a noun phrase, and what it seeks.
THEME = {
    "SU": ("the core of %X5 self and will", "recognition of who %X1 really is"),
    "MO": ("%X5 feelings, moods and need for security", "emotional safety and a place that feels like home"),
    "ME": ("the way %X thinks, talks and listens", "understanding and a lively exchange of ideas"),
    "VE": ("%X5 way of loving, of giving affection and of enjoying life", "tenderness, beauty and harmony"),
    "MA": ("%X5 desire, drive and temper", "passion, action and a partner who can match %X2"),
    "JU": ("%X5 generosity, faith and wish to grow", "shared horizons and room to expand"),
    "SA": ("%X5 sense of duty, caution and commitment", "reliability, structure and loyalty that lasts"),
    "UR": ("%X5 need for freedom and surprise", "independence within the bond"),
    "NE": ("%X5 dreams, ideals and longing for union", "a love that feels magical and unconditional"),
    "PL": ("the deepest passions and the power of change in %X", "intensity and transformation"),
    "NN": ("the direction in which %X grows", "a partnership that helps %X2 develop"),
    "SN": ("habits and gifts %X brings from the past", "the comfort of what is familiar"),
    "AS": ("the way %X meets the world and first approaches a partner", "a partner who responds to %X5 manner"),
    "MC": ("%X5 aims, career and standing in the world", "a partner who supports %X5 ambitions"),
    "DS": ("what %X looks for in a partner", "the qualities %X1 finds most attractive in another"),
    "IC": ("%X5 roots, family and private life", "a home that shelters both"),
    "DR": ("the way %X enters and lives partnerships", "a partner who fits %X5 ideal of a bond"),
}
# How a sign colours whatever stands in it: adjective phrase, manner, keyword line.
SIGN = {
    "AR": ("Aries", "direct, eager and courageous", "spontaneously and with fire", "Initiative, courage, impatience"),
    "TA": ("Taurus", "steady, sensual and patient", "slowly, loyally and with the senses", "Stability, sensuality, stubbornness"),
    "GE": ("Gemini", "curious, quick and talkative", "with words, wit and variety", "Curiosity, lightness, restlessness"),
    "CN": ("Cancer", "caring, sensitive and protective", "with care and a need to belong", "Care, feeling, moodiness"),
    "LE": ("Leo", "warm, proud and generous", "wholeheartedly and with a flair for drama", "Warmth, pride, generosity"),
    "VI": ("Virgo", "attentive, modest and precise", "through small services and practical help", "Care for detail, modesty, criticism"),
    "LI": ("Libra", "charming, fair and sociable", "with grace and a wish for balance", "Harmony, fairness, indecision"),
    "SC": ("Scorpio", "intense, private and deep", "with all or nothing", "Depth, passion, jealousy"),
    "SG": ("Sagittarius", "open, optimistic and adventurous", "with enthusiasm and a love of freedom", "Optimism, freedom, restlessness"),
    "CP": ("Capricorn", "serious, responsible and reserved", "with patience and a sense of duty", "Responsibility, patience, reserve"),
    "AQ": ("Aquarius", "independent, friendly and original", "as a friend first and with room to breathe", "Independence, friendship, detachment"),
    "PI": ("Pisces", "gentle, intuitive and devoted", "with compassion and a touch of dreaming", "Compassion, intuition, escapism"),
}
ELEMENT = {"AR": "fire", "LE": "fire", "SG": "fire", "TA": "earth", "VI": "earth", "CP": "earth",
           "GE": "air", "LI": "air", "AQ": "air", "CN": "water", "SC": "water", "PI": "water"}
# What a house is about, and what it means when a partner's point falls there.
HOUSE = {
    1: ("self and appearance", "the way %X presents %X4"),
    2: ("possessions and values", "money, possessions and what %X values"),
    3: ("communication and daily contacts", "conversation, short trips and everyday exchange"),
    4: ("home and family", "home, family and the feeling of belonging"),
    5: ("romance, play and children", "romance, pleasure, creativity and children"),
    6: ("work and daily routine", "daily routine, work and health"),
    7: ("partnership", "commitment and partnership itself"),
    8: ("intimacy and shared resources", "intimacy, sexuality and shared resources"),
    9: ("beliefs and distant horizons", "travel, learning and beliefs"),
    10: ("career and public life", "career, reputation and public life"),
    11: ("friends and hopes", "friendship, groups and hopes for the future"),
    12: ("the hidden and the spiritual", "the secret, the spiritual and what lies beneath the surface"),
}
ORDINAL = {1: "first", 2: "second", 3: "third", 4: "fourth", 5: "fifth", 6: "sixth", 7: "seventh", 8: "eighth",
           9: "ninth", 10: "tenth", 11: "eleventh", 12: "twelfth"}
TONE = {
    "+": ("harmonious", "flow easily together", "support each other", "Harmony"),
    "-": ("tense", "rub against each other", "challenge each other", "Tension"),
}

records = []


def add(code, title, mtitle, *paragraphs):
    text = "\n".join(p if i == 0 else "`" + p for i, p in enumerate(paragraphs))
    records.append((code, title[:80], mtitle[:40], text))


def cap(s):
    return s[0].upper() + s[1:]


def partner_theme(p):
    """The theme phrase of point p, said of the partner (%Z)."""
    return THEME[p][0].replace("%X5", "%Z5").replace("%X1", "%Z1").replace("%X2", "%Z2").replace("%X", "%Z")


# Points in signs (the builders list SU, MO, ME, VE, MA and DS; the report more).
for p in POINTS[:14] + ["DS"]:
    for s in SIGNS:
        sign, adj, manner, keys = SIGN[s]
        theme, seeks = THEME[p]
        add(p + s, f"{SHORT[p]} in {sign}: {keys}", f"{SHORT[p]} in {sign}",
            f"With {NAME[p]} in {sign}, {theme} is {adj}. In love %X1 expresses it {manner}, "
            f"and %X1 seeks {seeks}.",
            f"A partner who understands the {ELEMENT[s]} of {sign} will find it easy to meet %X here; "
            f"%Z can help by answering this side of %X2 in kind rather than trying to change it.")
        # Sex-specific supplements for the points the window shows first.
        if p in ("SU", "MO", "VE", "MA", "DS"):
            add(p + s + "/M", "", "", f"As a man with {NAME[p]} in {sign}, %X often shows this {adj} side "
                f"openly and expects %Z to notice it.")
            add(p + s + "/F", "", "", f"As a woman with {NAME[p]} in {sign}, %X often shows this {adj} side "
                f"in a quieter way and hopes that %Z will recognise it without being told.")
        # Keyword texts for the %PS marker.
        add(p + s + "/K", keys, "", f"{keys}: {NAME[p]} in {sign} acts {manner}.")
for s in SIGNS:
    sign, adj, manner, keys = SIGN[s]
    add("DR" + s + "/K", keys, "", f"With the ruler of the Descendant in {sign}, %X lives partnerships {manner}.")

# Points in houses of their own chart.
for p in POINTS[:12] + ["DR"]:
    for h in range(1, 13):
        area, detail = HOUSE[h]
        theme, seeks = THEME[p]
        add(f"{p}{h:02d}", f"{SHORT[p]} in the {ORDINAL[h]} house: {area}",
            f"{SHORT[p]} in house {h}",
            f"{cap(theme)} finds its stage in {detail}. "
            f"This is where %X looks for {seeks}.",
            f"In the relationship %Z will meet this side of %X above all in matters of {area}; "
            f"sharing them with %X2 brings the two of you closer." + (" %DR" if p == "DR" else ""))

# Points in the partner's houses (overlays); 99: no partner chart.
for p in POINTS[:10] + ["AS", "MC"]:
    for h in range(1, 13):
        area, detail = HOUSE[h]
        add(f"{p}X{h:02d}Z", f"{SHORT[p]} in the partner's {ORDINAL[h]} house",
            f"{SHORT[p]} in partner's house {h}",
            f"{cap(THEME[p][0])} touches %Z in the area of {detail.replace('%X', '%Z')}.",
            f"%Z feels %X5 presence most in matters of {area}: here %X awakens %Z5 interest, "
            f"and here the two of you can build something together.")
    add(f"{p}X99Z", f"{SHORT[p]}: no partner chart", "",
        f"Without a partner chart nothing can be said about where {NAME[p]} of %X falls in a partner's houses.")

# Natal aspects, one order per pair (the builders look both orders up).
NATAL_P = ["SU", "MO", "ME", "VE", "MA", "AS", "DR"]
NATAL_Q = ["SU", "MO", "ME", "VE", "MA", "JU", "SA", "UR", "NE", "PL", "NN"]
done = set()
for p in NATAL_P:
    for q in NATAL_Q:
        if p == q or frozenset((p, q)) in done:
            continue
        done.add(frozenset((p, q)))
        # The angles and the Descendant ruler lead; planets in table order.
        order = ["AS", "DR"] + POINTS
        a, b = sorted((p, q), key=order.index)
        for t, (kind, flow, support, word) in TONE.items():
            add(f"{a}{t}{b}", f"{SHORT[a]} and {SHORT[b]}: {word.lower()}",
                f"{SHORT[a]} {'-' if t == '-' else '+'} {SHORT[b]}",
                f"In %X5 own chart {THEME[a][0]} and {THEME[b][0]} {flow}.",
                ("%X can usually rely on both: one gives the other its strength, and a partner feels this "
                 "ease as warmth and self-assurance." if t == "+" else
                 "%X often feels pulled two ways, and a partner may see the strain before %X1 does; "
                 "patience from %Z turns it into a source of energy.") + (" %PS" if a in ("SU", "MO", "VE", "MA") else ""))

# Cross aspects: a point of this person to a point of the partner, both tones;
# the "Z/G" forms are the compatibility graph's short texts.
for p in POINTS:
    for q in POINTS:
        for t, (kind, flow, support, word) in TONE.items():
            code = f"{p}X{t}{q}Z"
            add(code, f"{SHORT[p]} {'harmonious' if t == '+' else 'tense'} to the partner's {SHORT[q]}",
                f"{SHORT[p]} {t} partner's {SHORT[q]}",
                f"{cap(THEME[p][0])} and {partner_theme(q)} {flow}.",
                (f"Here the two of you {support}: %X gives %Z a sense of {THEME[q][1].replace('%X5', '%Z5').replace('%X2', '%Z2').replace('%X1', '%Z1').replace('%X', '%Z')}, "
                 f"and it comes naturally." if t == "+" else
                 f"Here the two of you {support}: what %X needs in this area is not always what %Z offers, "
                 f"and friction follows until both learn to name it."))
            if POINTS.index(p) < 14 and POINTS.index(q) < 14:
                add(code + "/G", f"{SHORT[p]} {t} {SHORT[q]}", "",
                    f"%X5 {SHORT[p]} and %Z5 {SHORT[q]} {flow}.")
# Side supplements of cross aspects between the principal points.
for p in ["SU", "MO", "VE", "MA"]:
    for q in ["SU", "MO", "VE", "MA"]:
        for t, (kind, flow, support, word) in TONE.items():
            code = f"{p}X{t}{q}Z"
            sides = [(p + "X", p), (q + "Z", q)] if p == q else [(p, p), (q, q)]
            for suffix, point in sides:
                add(f"{code}/{suffix}", "", "",
                    f"Seen from {NAME[point]}, this contact is {kind}: the one whose {SHORT[point]} it is "
                    + ("feels met and carried by the other." if t == "+" else "feels provoked, and learns from it."))

# Points in the seventh house.
for p in POINTS[:12]:
    add(p + "07/D", f"{SHORT[p]} in the house of partnership", f"{SHORT[p]} in house 7 (D)",
        f"{cap(THEME[p][0])} is drawn into partnership itself: %X looks to a partner for {THEME[p][1]}.")

# Pair texts of two points, and sign pairs of one point in both charts.
for i, p in enumerate(POINTS[:14]):
    for q in POINTS[i:14]:
        add(f"{p}/{q}", f"{SHORT[p]} and {SHORT[q]}", "",
            f"When {NAME[p]} and {NAME[q]} meet between two people, {THEME[p][0].replace('%X5', 'one')} "
            f"and {THEME[q][0].replace('%X5', 'the other').replace('%X', 'the other')} become a shared theme of the relationship.")
for p in ["SU", "MO", "ME", "VE", "MA", "DS", "MC"]:
    for i, s1 in enumerate(SIGNS):
        for s2 in SIGNS[i:]:
            e1, e2 = ELEMENT[s1], ELEMENT[s2]
            same = e1 == e2
            fits = same or {e1, e2} in ({"fire", "air"}, {"earth", "water"})
            add(f"{p}{s1}/{p}{s2}", f"{SHORT[p]} in {SIGN[s1][0]} and in {SIGN[s2][0]}",
                f"{SHORT[p]}: {SIGN[s1][0]} / {SIGN[s2][0]}",
                f"%X5 {SHORT[p]} is {SIGN[s1][1]}; %Z5 is {SIGN[s2][1]}. "
                + ("Both speak the language of " + e1 + ", and understand each other without many words."
                   if same else
                   f"{cap(e1)} and {e2} go well together: each feeds what the other needs." if fits else
                   f"{cap(e1)} and {e2} follow different rhythms; with goodwill each learns the other's."))

# Fixed texts of the reports and mutual memos.
FIXED = {
    1: "Introduction", 2: "About this report", 3: "The Sun: the heart of the relationship",
    4: "How to read the aspects", 5: "The Sun in your own charts", 6: "Sun and Moon together",
    7: "The same aspect in both charts", 8: "Both harmonious", 9: "Harmonious and tense",
    10: "Both tense", 11: "Sun contacts between you", 12: "Contacts in both directions",
    13: "A contact felt both ways", 14: "Harmonious both ways", 15: "Harmonious one way, tense the other",
    16: "Tense both ways", 17: "Overlays", 18: "Element balance", 19: "Modality balance",
    20: "The Moon: feelings and home", 21: "The Moon in your signs", 22: "The Moon in your own charts",
    23: "Moon overlays", 24: "Moon contacts between you", 25: "The Ascendant", 26: "The Ascendant in your own charts",
    27: "Ascendant contacts between you", 28: "The Descendant", 29: "The ruler of the Descendant",
    30: "The Descendant ruler's aspects", 31: "The seventh house", 32: "Planets in the seventh house",
    33: "Venus: love and affection", 34: "Venus in your own charts", 35: "Venus overlays",
    36: "Venus contacts between you", 37: "Venus and Mars", 38: "Mars: desire and drive",
    39: "Mars in your own charts", 40: "Mars overlays", 41: "Mars contacts between you",
    42: "Mercury", 43: "Mercury: talking together", 44: "Mercury in your own charts",
    45: "Mercury overlays", 46: "Mercury contacts between you", 47: "Jupiter", 48: "Jupiter and growth",
    49: "Saturn and commitment", 50: "The Midheaven and shared aims", 51: "Closing words",
    52: "The compatibility graph", 53: "Modalities: cardinal, fixed, mutable", 54: "Elements: fire, earth, air, water",
}
BODY = {
    1: "This report looks at %X and %Z together: first at each of you, then at what happens between you.",
    2: "Each section starts with the placements of one theme in both charts and goes on to the aspects "
       "within each chart and the contacts between them.",
    3: "The Sun stands for the core of a person: will, pride and the wish to shine. In a relationship it shows "
       "what each of you needs to be respected for.",
    4: "An aspect is an angle between two points. Harmonious aspects let energies flow together; tense ones "
       "create friction that asks to be worked with.",
    5: "The aspects of the Sun within each chart show how freely each of you can express who you are.",
    6: "Sun and Moon are the two lights: the Sun what you want, the Moon what you need. Between partners "
       "they show how will and feeling meet.",
    11: "Here the Sun of one of you meets the points of the other: the places where you light each other up, "
        "or blind each other.",
    12: "Some contacts work in both directions at once: each of you touches the other in the same place.",
    17: "When a planet of one of you falls in a house of the other, it brings its theme into that area of the "
        "other's life.",
    18: "The balance of fire, earth, air and water shows the temperaments that meet in the relationship.",
    19: "The balance of cardinal, fixed and mutable signs shows how each of you starts, keeps and changes things.",
    20: "The Moon stands for feelings, moods and the need to feel at home. It shows what each of you needs "
        "in order to feel safe with the other.",
    21: "The signs of your Moons show how each of you feels and how you like to be cared for.",
    22: "The aspects of the Moon within each chart show how easily each of you can live with your feelings.",
    23: "Where the Moon of one of you falls in the houses of the other, there that person feels at home.",
    24: "The contacts of the Moon between your charts show how your feelings respond to each other.",
    25: "The Ascendant is the door through which a person meets the world, and the first impression partners "
        "make on each other.",
    26: "The aspects of the Ascendant within each chart show how smoothly each of you approaches others.",
    27: "The contacts of the Ascendant between your charts show how each of you reacts to the other's manner.",
    28: "The Descendant, opposite the Ascendant, shows what a person looks for in a partner.",
    29: "The ruler of the Descendant carries the theme of partnership into the sign and house where it stands.",
    30: "The aspects of the Descendant's ruler show what helps and what hinders each of you in partnerships.",
    31: "The seventh house is the house of partnership: planets there show what each of you brings to a bond.",
    32: "Planets in the seventh house give partnership a special weight in a person's life.",
    33: "Venus stands for love, affection, beauty and pleasure. It shows how each of you loves and wishes to "
        "be loved.",
    34: "The aspects of Venus within each chart show how freely each of you can give and receive love.",
    35: "Where the Venus of one of you falls in the houses of the other, there love is felt most.",
    36: "The contacts of Venus between your charts show how your ways of loving answer each other.",
    37: "Venus and Mars together describe attraction: what draws you to each other and keeps the spark alive.",
    38: "Mars stands for desire, drive and courage, and for the way a person fights. It shows how each of you "
        "goes after what you want.",
    39: "The aspects of Mars within each chart show how each of you handles anger and desire.",
    40: "Where the Mars of one of you falls in the houses of the other, there that person stirs the other to "
        "action.",
    41: "The contacts of Mars between your charts show how your drives meet: as passion or as conflict.",
    42: "Mercury stands for thought and speech.",
    43: "Mercury shows how each of you thinks, talks and listens, and how easily you understand each other.",
    44: "The aspects of Mercury within each chart show how clearly each of you says what you mean.",
    45: "Where the Mercury of one of you falls in the houses of the other, there your conversations go.",
    46: "The contacts of Mercury between your charts show how your minds meet.",
    47: "Jupiter stands for growth, generosity and faith.",
    48: "Where Jupiter touches the other's chart, each of you helps the other to grow and to trust life.",
    49: "Where Saturn touches the other's chart, the relationship asks for patience and gives lasting loyalty.",
    50: "The contacts of the Midheaven show how you support each other's aims and standing in the world.",
    51: "No chart decides a relationship. These pages describe possibilities: what you make of them is yours.",
}
for n, title in FIXED.items():
    body = {
        7: "Both of you carry this aspect in your own charts, so each knows the theme from within.",
        8: "In both charts the aspect is harmonious: you recognise the same ease in each other.",
        9: "In one chart the aspect is harmonious and in the other tense: what comes easily to one costs the "
           "other effort.",
        10: "In both charts the aspect is tense: you share the same struggle, and can help each other with it.",
        13: "This contact works in both directions: each of you touches the other in the same place.",
        14: "Both directions are harmonious, a strong bond of mutual understanding.",
        15: "One direction is harmonious and the other tense: the same meeting feels different from each side.",
        16: "Both directions are tense: a lively, demanding contact that keeps the relationship awake.",
        52: "The graph shows seven areas of your life together. Each bar holds the harmony and the tension "
            "that the contacts between your charts bring to that area; click a part of a bar to read about it.",
        53: "Cardinal signs start things, fixed signs hold on to them, mutable signs adapt. "
            "The graph shows how strongly each of you leans to each way of acting.",
        54: "Fire acts, earth builds, air thinks and water feels. "
            "The graph shows the balance of the four elements in each of your charts.",
    }.get(n) or BODY[n]
    add(f"Q{n:02d}", title, title, body)

# Compatibility graph: overall harmony and tension, and each area's level.
LEVEL = {"A": "very high", "B": "high", "C": "balanced", "D": "low", "E": "very low"}
for c, level in LEVEL.items():
    add(f"8P{c}", f"Overall harmony: {level}", "",
        f"The overall harmony between %X and %Z is {level}. "
        + ("Much comes easily between you." if c in "AB" else "Harmony has to be built with care." if c in "DE"
           else "Ease and effort keep each other in balance."))
    add(f"8N{c}", f"Overall tension: {level}", "",
        f"The overall tension between %X and %Z is {level}. "
        + ("You challenge each other often; it keeps you alive, and asks for patience." if c in "AB"
           else "Few conflicts arise, though the spark may need tending." if c in "DE"
           else "Enough friction to keep things moving, not enough to wear you out."))
AREAS = {1: ("SU", "self-expression"), 2: ("MO", "feelings"), 3: ("ME", "communication"), 4: ("VE", "love"),
         5: ("MA", "desire"), 6: ("DS", "partnership"), 7: ("MC", "shared aims")}
for row, (p, area) in AREAS.items():
    for c, level in LEVEL.items():
        add(f"{row}X{c}", f"{cap(area)}: {level}", "",
            f"In the area of {area} the contacts of %X5 {SHORT[p]} to %Z5 chart show a {level} level of harmony.")

# Elements and modalities: the person's class, then the partner's beside it.
QUALITIES = {"C": "cardinal", "S": "fixed", "M": "mutable", "A": "air", "F": "fire", "W": "water", "E": "earth"}
for q, quality in QUALITIES.items():
    for c in [""] + list(LEVEL):
        level = LEVEL.get(c, "dominant")
        add(f"X{q}{c}", f"{cap(quality)}: {level}", "",
            f"The {quality} part of %X5 chart is {level}.")
        if c:
            for z, zlevel in LEVEL.items():
                add(f"X{q}{c}Z{z}", "", "",
                    f"In %Z5 chart it is {zlevel}" + (": here you are alike." if c == z else
                                                      ": here one of you brings what the other lacks."))

with open(sys.argv[1] if len(sys.argv) > 1 else "data/interp/UK.txt", "w", encoding="utf-8") as out:
    out.write("# English interpretation texts; written by tools/interp/make_texts.py.\n")
    for code, title, mtitle, text in records:
        out.write(f"@@ {code}\t{title}\t{mtitle}\n{text}\n")
print(len(records), "texts", file=sys.stderr)
