#!/usr/bin/env python3
# Assemble the second half of the Italian interpretation texts from the batch
# files (bodies only) and the Italian titles derived from the English ones.
import re, glob, sys
SRC = "/work/wt/split/UK.part2.txt"
OUT = "/work/wt/i59it2/data/interp/IT-2.txt"
P = {"Sun": "Sole", "Moon": "Luna", "Mercury": "Mercurio", "Venus": "Venere", "Mars": "Marte",
     "Jupiter": "Giove", "Saturn": "Saturno", "Uranus": "Urano", "Neptune": "Nettuno",
     "Pluto": "Plutone", "North Node": "Nodo Nord", "South Node": "Nodo Sud",
     "Ascendant": "Ascendente", "Midheaven": "Medio Cielo", "Descendant": "Discendente",
     "Imum Coeli": "Fondo Cielo", "IC": "Fondo Cielo"}
ART = {"Sole": "il", "Luna": "la", "Mercurio": "il", "Venere": "la", "Marte": "il", "Giove": "il",
       "Saturno": "il", "Urano": "l'", "Nettuno": "il", "Plutone": "il", "Nodo Nord": "il", "Nodo Sud": "il",
       "Ascendente": "l'", "Medio Cielo": "il", "Discendente": "il", "Fondo Cielo": "il"}
S = {"Aries": "Ariete", "Taurus": "Toro", "Gemini": "Gemelli", "Cancer": "Cancro", "Leo": "Leone",
     "Virgo": "Vergine", "Libra": "Bilancia", "Scorpio": "Scorpione", "Sagittarius": "Sagittario",
     "Capricorn": "Capricorno", "Aquarius": "Acquario", "Pisces": "Pesci"}
PL = "|".join(sorted(P, key=len, reverse=True)); SG = "|".join(S)
def with_art(prep, p):
    # "con" + article: Italian contracts only some prepositions; "con il" stays apart.
    a = ART.get(p)
    if not a: return f"{prep} {p}"
    return f"{prep} {a}{'' if a.endswith(chr(39)) else ' '}{p}"
LEVEL = {"very high": "livello molto alto", "high": "livello alto", "balanced": "livello equilibrato",
         "low": "livello basso", "very low": "livello molto basso", "dominant": "dominante"}
AREA = {"Overall harmony": "Armonia complessiva", "Overall tension": "Tensione complessiva",
        "Self-expression": "Espressione di sé", "Feelings": "Sentimenti", "Communication": "Comunicazione",
        "Love": "Amore", "Desire": "Desiderio", "Partnership": "Vita di coppia", "Shared aims": "Obiettivi comuni",
        "Cardinal": "Cardinale", "Fixed": "Fisso", "Mutable": "Mobile", "Air": "Aria", "Fire": "Fuoco",
        "Water": "Acqua", "Earth": "Terra"}
FIXED = {
 "Introduction": "Introduzione", "About this report": "Questo rapporto",
 "The Sun: the heart of the relationship": "Il Sole: il cuore della relazione",
 "How to read the aspects": "Come leggere gli aspetti",
 "The Sun in your own charts": "Il Sole nei temi natali dei due",
 "The same aspect in both charts": "Lo stesso aspetto nei due temi",
 "Both harmonious": "Entrambi armonici", "Harmonious and tense": "Armonico e teso", "Both tense": "Entrambi tesi",
 "Sun contacts between you": "I contatti del Sole tra i due",
 "Contacts in both directions": "Contatti nei due sensi", "A contact felt both ways": "Un contatto sentito da entrambi",
 "Harmonious both ways": "Armonico nei due sensi", "Harmonious one way, tense the other": "Armonico in un senso, teso nell'altro",
 "Tense both ways": "Teso nei due sensi", "Overlays": "Sovrapposizioni", "Element balance": "Equilibrio degli elementi",
 "Modality balance": "Equilibrio delle modalità", "The Moon: feelings and home": "La Luna: sentimenti e casa",
 "The Moon in your signs": "La Luna nei segni dei due", "The Moon in your own charts": "La Luna nei temi natali dei due",
 "Moon overlays": "Sovrapposizioni della Luna", "Moon contacts between you": "I contatti della Luna tra i due",
 "The Ascendant": "L'Ascendente", "The Ascendant in your own charts": "L'Ascendente nei temi natali dei due",
 "Ascendant contacts between you": "I contatti dell'Ascendente tra i due", "The Descendant": "Il Discendente",
 "The ruler of the Descendant": "Il signore del Discendente",
 "The Descendant ruler's aspects": "Gli aspetti del signore del Discendente",
 "The seventh house": "La settima casa", "Planets in the seventh house": "I pianeti nella settima casa",
 "Venus: love and affection": "Venere: amore e tenerezza", "Venus overlays": "Sovrapposizioni di Venere",
 "Venus contacts between you": "I contatti di Venere tra i due", "Mars: desire and drive": "Marte: desiderio ed energia",
 "Mars overlays": "Sovrapposizioni di Marte", "Mars contacts between you": "I contatti di Marte tra i due",
 "Mercury": "Mercurio", "Mercury: talking together": "Mercurio: parlarsi", "Mercury overlays": "Sovrapposizioni di Mercurio",
 "Mercury contacts between you": "I contatti di Mercurio tra i due", "Jupiter": "Giove",
 "The Midheaven and shared aims": "Il Medio Cielo e gli obiettivi comuni", "Closing words": "Parole conclusive",
 "The compatibility graph": "Il grafico della compatibilità",
 "Modalities: cardinal, fixed, mutable": "Modalità: cardinale, fissa, mobile",
 "Elements: fire, earth, air, water": "Elementi: fuoco, terra, aria, acqua",
 "Sun and Moon together": "Il Sole e la Luna insieme", "Venus in your own charts": "Venere nei temi natali dei due",
 "Mars in your own charts": "Marte nei temi natali dei due", "Mercury in your own charts": "Mercurio nei temi natali dei due",
 "Jupiter and growth": "Giove e la crescita", "Saturn and commitment": "Saturno e l'impegno",
}
def title(t):
    if not t: return ""
    if t in FIXED: return FIXED[t]
    m = re.fullmatch(rf"({PL}) (harmonious|tense) to the partner's ({PL})", t)
    if m:
        a, b = P[m[1]], P[m[3]]
        return f"{a} in {'armonia' if m[2] == 'harmonious' else 'tensione'} {with_art('con', b)} del partner"
    m = re.fullmatch(rf"({PL}) ([+-]) partner's ({PL})", t)
    if m: return f"{P[m[1]]} {m[2]} {P[m[3]]} del partner"
    m = re.fullmatch(rf"({PL}) ([+-]) ({PL})", t)
    if m: return f"{P[m[1]]} {m[2]} {P[m[3]]}"
    m = re.fullmatch(rf"({PL}) and ({PL})", t)
    if m: return f"{P[m[1]]} e {P[m[2]]}"
    m = re.fullmatch(rf"({PL}) in ({SG}) and in ({SG})", t)
    if m: return f"{P[m[1]]} in {S[m[2]]} e in {S[m[3]]}"
    m = re.fullmatch(rf"({PL}): ({SG}) / ({SG})", t)
    if m: return f"{P[m[1]]}: {S[m[2]]} / {S[m[3]]}"
    m = re.fullmatch(rf"({PL}) in the house of partnership", t)
    if m: return f"{P[m[1]]} nella casa delle unioni"
    m = re.fullmatch(rf"({PL}) in house 7 \(D\)", t)
    if m: return f"{P[m[1]]} in 7ª casa (D)"
    m = re.fullmatch(r"([A-Za-z -]+): (very high|high|balanced|low|very low|dominant)", t)
    if m and m[1] in AREA: return f"{AREA[m[1]]}: {LEVEL[m[2]]}"
    if t in P: return P[t]
    raise SystemExit(f"no Italian title for {t!r}")
def english():
    recs = []
    for line in open(SRC, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("@@ "):
            c, t, m = (line[3:].split("\t") + ["", ""])[:3]
            recs.append((c, t, m))
    return recs
def bodies():
    out = {}
    for f in sorted(glob.glob("/work/wt/i59it2/tools/it2/b*.txt")):
        cur = None
        for line in open(f, encoding="utf-8"):
            line = line.rstrip("\n")
            if line.startswith("@@ "):
                cur = line[3:].strip(); out[cur] = []
            elif cur is not None:
                out[cur].append(line)
    return {k: "\n".join(v).strip("\n") for k, v in out.items()}
def main():
    b = bodies(); n = 0
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        for c, t, m in english():
            if c not in b: continue
            n += 1
            f.write(f"@@ {c}\t{title(t)}\t{title(m)}\n")
            if b[c]: f.write(b[c] + "\n")
    known = {c for c, _, _ in english()}
    extra = [k for k in b if k not in known]
    print(f"{n} records written", "unknown codes: %s" % extra if extra else "")
    for c, t, m in english(): title(t); title(m)
main()
