#!/usr/bin/env python3
# Lists the sources of each library that a batched (unity) build must compile alone: those that
# define a file-local helper, type, alias or macro under a name another file of the same library
# defines too. Usage: scripts/unity-alone.py ParlumeCore relay ZelvoChat; the list goes to
# ZELVO_UNITY_ALONE in the top CMakeLists.txt; with --check it fails when one is missing there.
import re, sys, os, collections
def strip(src):
    out=[];i=0;n=len(src)
    while i<n:
        c=src[i]
        if src.startswith('//',i):
            j=src.find('\n',i); i=n if j<0 else j; continue
        if src.startswith('/*',i):
            j=src.find('*/',i+2); i=n if j<0 else j+2; out.append(' '); continue
        if src.startswith('R"',i):
            m=re.match(r'R"([^(]*)\(',src[i:])
            if m:
                end=')'+m.group(1)+'"'; j=src.find(end,i); i=j+len(end); out.append('""'); continue
        if c=='"' or c=="'":
            j=i+1
            while j<n and src[j]!=c:
                if src[j]=='\\': j+=1
                j+=1
            out.append(c+c); i=j+1; continue
        out.append(c); i+=1
    return ''.join(out)
def names(path):
    src=open(path,errors='replace').read()
    res=set()
    for m in re.finditer(r'^\s*#\s*define\s+(\w+)(.*)$',src,re.M): res.add(('#',m.group(1),' '.join(m.group(2).split())))
    s=strip(src)
    s=re.sub(r'^\s*#.*$','',s,flags=re.M)
    stack=[]  # ('ns',name) ('anon',) ('other',)
    stmt=[]
    def nsonly(): return all(k[0]!='other' for k in stack)
    def nspath(): return '::'.join(k[1] for k in stack if k[0]=='ns')
    def inanon(): return any(k[0]=='anon' for k in stack)
    i=0
    depth_paren=0
    while i<len(s):
        c=s[i]
        if not nsonly():
            if c=='{': stack.append(('other',))
            elif c=='}': stack.pop()
            i+=1; continue
        if c=='(': depth_paren+=1
        elif c==')': depth_paren-=1
        if c=='{' and depth_paren==0:
            t=' '.join(''.join(stmt).split()); stmt=[]
            m=re.match(r'^(inline\s+)?namespace\s*([\w:]*)\s*$',t)
            if m:
                if m.group(2): 
                    for part in m.group(2).split('::'): stack.append(('ns',part))
                    # mark multi push count
                    if m.group(2).count('::'):
                        for _ in range(m.group(2).count('::')): stack.append(('other_ns_pad',))
                else: stack.append(('anon',))
                # fix padding: simpler - we pop by count on close; store count
                i+=1; continue
            internal = inanon() or re.match(r'^(template\s*<.*>\s*)?static\b',t) is not None
            m=re.match(r'^(?:template\s*<.*?>\s*)?(?:class|struct|enum(?:\s+class)?|union)\s+(?:\[\[.*?\]\]\s*)?(\w+)',t)
            name=None
            if m and '(' not in t.split(m.group(1))[0]: name=m.group(1); kind='type'
            else:
                head=t.split('(')[0] if '(' in t else t.split('=')[0]
                ids=re.findall(r'[~\w:]+',head)
                if ids: name=ids[-1]; kind='fn'
                if name and ('::' in name): internal=False  # member definition
                if re.search(r'\b(constexpr|const)\b',head) and not re.search(r'\b(inline|extern)\b',head) and '(' not in t.split('=')[0]:
                    internal=True
            if name and internal: res.add((nspath(),name))
            stack.append(('other',)); i+=1; continue
        if c=='}' and depth_paren==0:
            stmt=[]
            while stack and stack[-1][0]=='other_ns_pad': stack.pop()
            if stack:
                k=stack.pop()
                # pop padded nested ns parts
                while stack and stack[-1][0]=='other_ns_pad': stack.pop()
            i+=1; continue
        if c==';' and depth_paren==0:
            t=' '.join(''.join(stmt).split()); stmt=[]
            m=re.match(r'^(?:template\s*<.*?>\s*)?using\s+(\w+)\s*=(.*)$',t)
            lc=re.match(r'^(?:static\s+)?Q_LOGGING_CATEGORY\s*\(\s*(\w+)',t)
            if m: res.add((nspath(),m.group(1),' '.join(m.group(2).split())))
            elif lc: res.add((nspath(),lc.group(1)))
            elif '(' not in t.split('=')[0] and not t.startswith(('using','typedef','extern','friend','template','class','struct','enum')):
                head=t.split('=')[0].split('{')[0]
                ids=re.findall(r'[\w:]+',head)
                if len(ids)>=2 and '::' not in ids[-1]:
                    if inanon() or re.match(r'^static\b',t) or (re.search(r'\b(constexpr|const)\b',head) and not re.search(r'\b(inline|extern)\b',head)):
                        res.add((nspath(),ids[-1]))
            elif re.match(r'^(template\s*<.*>\s*)?static\b',t) or inanon():
                ids=re.findall(r'[~\w:]+',t.split('(')[0])
                if ids and '::' not in ids[-1]: res.add((nspath(),ids[-1]))
            i+=1; continue
        stmt.append(c); i+=1
    return res
# With --check, compares with the list in CMakeLists.txt and fails on a missing source.
check = '--check' in sys.argv
libs=[a for a in sys.argv[1:] if a!='--check'] or ['ParlumeCore','relay','ZelvoChat']
listed=set()
if check:
    m=re.search(r'set\(ZELVO_UNITY_ALONE(.*?)\)', open('CMakeLists.txt').read(), re.S)
    listed=set(m.group(1).split()) if m else set()
missing=[]
for lib in libs:
    files=[]
    for root,_,fs in os.walk(lib):
        for f in fs:
            if f.endswith('.cpp') and f!='TestControlChannel.cpp' and f!='main.cpp': files.append(os.path.join(root,f))
    files.sort()
    by=collections.defaultdict(set)
    for f in files:
        for k in names(f): by[k].add(f)
    byname=collections.defaultdict(dict)
    for k,v in by.items():
        if len(k)==3: byname[k[:2]][k[2]]=v
    for nk,d in byname.items():
        for rhs in d: del by[nk+(rhs,)]
        if len(d)>1:
            fs=set()
            for v in d.values(): fs|=v
            by[nk]=by.get(nk,set())|fs
    bad={k:v for k,v in by.items() if len(v)>1}
    remaining=set(files); alone=[]
    while True:
        viol=[k for k,v in bad.items() if len(v&remaining)>1]
        if not viol: break
        cnt=collections.Counter(f for k in viol for f in bad[k]&remaining)
        f=max(sorted(cnt),key=lambda f:cnt[f]); remaining.discard(f); alone.append(f)
    if check:
        missing+=[f for f in alone if f not in listed]
        continue
    print('#',lib,len(files),'alone',len(alone))
    for f in sorted(alone):
        ks=[k[1] for k,v in bad.items() if f in v]
        print(f, ' '.join(sorted(ks)[:8]))
if missing:
    print('These sources define file-local names that others of their library define too; add them to')
    print('ZELVO_UNITY_ALONE in CMakeLists.txt:')
    for f in missing: print('  '+f)
    sys.exit(1)
