import re,sys
V=re.compile(r"\b(è|sia|sarà|essere|sentirsi|si sente|sente di essere|resta|restare|rimane|rimanere|diventa|diventare|sembra|sembrare|appare|apparire|rende|rendere|rendono|farsi|mostrarsi|si mostra|si scopre|si ritrova|ritrovarsi|stare|sta|sentire|venire|viene|vengono|lasciarsi|tenuto|considerato|può sembrare|può apparire|dimostrarsi)\s+((?:\S+\s+){0,3})")
G=re.compile(r"\b(gli|le|lo|la|l')\s*(?=[a-zà-ù]+(?:a|e|i|o)\b)")
W=re.compile(r"\b\w+(?:at[oaie]|it[oaie]|ut[oaie]|os[oa]|iv[oa]|ier[oa]|sol[oa]|liber[oa]|sicur[oa]|pront[oa]|dispost[oa]|stanc[oa]|calm[oa]|tranquill[oa]|content[oa]|inquiet[oa]|apert[oa]|chius[oa]|pres[oa]|attratt[oa]|delus[oa]|stess[oa]|fier[oa]|seri[oa]|attent[oa]|lent[oa]|rapid[oa]|fredd[oa]|cald[oa])\b")
recs=open(sys.argv[1],encoding='utf-8').read().split('\n@@ ')
start=int(sys.argv[2]) if len(sys.argv)>2 else 0
for r in recs[start:]:
    code=r.split('\t')[0]
    if code.endswith('/M') or code.endswith('/F'): continue
    body=r.split('\n',1)[1] if '\n' in r else ''
    for m in V.finditer(body):
        if W.search(m.group(2)): print(code, '|', m.group(0).strip())
    for m in re.finditer(r"\b(gli|le)\s+\w+",body):
        w=m.group(0)
        print(code,'| CLITIC?',w)
