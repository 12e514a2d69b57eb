import sys
f=sys.argv[1]; s=open(f).read()
R=[l.split(" => ") for l in open(sys.argv[2]).read().split("\n") if " => " in l]
bad=0
for a,b in R:
    if a not in s: print("MISSING:",a); bad=1
    s=s.replace(a,b)
open(f,'w').write(s)
