#!/bin/bash
# check the Italian file against the same number of English records
f=/work/wt/i59it1/data/interp/IT.txt
n=$(grep -c '^@@ ' $f)
python3 - "$n" <<'PY'
import sys
n=int(sys.argv[1]); out=[]; c=0
for line in open('/work/wt/split/UK.part1.txt',encoding='utf-8'):
    if line.startswith('@@ '):
        c+=1
        if c>n: break
    out.append(line)
open('/tmp/it1_en_slice.txt','w',encoding='utf-8').write(''.join(out))
PY
python3 /work/wt/check_interp.py /tmp/it1_en_slice.txt $f IT
