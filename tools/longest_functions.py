#!/usr/bin/env python3
"""The longest functions of C++ sources, by a brace counter.

    tools/longest_functions.py [-n 10] PATH...   (files, or folders searched for .cpp/.h)

A function is a brace block at namespace or class scope whose head (the text
since the last ";", "{" or "}" there) has a parameter list and is not a
class, struct, union, enum, namespace or initializer; lambdas and local
classes count as part of the function they stand in. Comments, strings and
preprocessor lines are taken out first. Lines: from the head's first line to
the closing brace; code lines: those of them with anything but blanks.
"""
import argparse
import os
import re
import sys


def strip(text):
    """Comments, string and character literals and preprocessor lines as
    blanks, newlines kept, so that line numbers stay."""
    out, i, n = [], 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == '#':
            # A preprocessor line, with its continuations.
            while i < n and text[i] != '\n':
                if text[i] == '\\' and i + 1 < n and text[i + 1] == '\n':
                    out.append(' \n')
                    i += 2
                    continue
                out.append(' ')
                i += 1
            continue
        if c == '/' and text.startswith('//', i):
            while i < n and text[i] != '\n':
                out.append(' ')
                i += 1
            continue
        if c == '/' and text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
            continue
        if c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            if m:
                end = text.find(')' + m.group(1) + '"', i)
                end = n if end < 0 else end + len(m.group(1)) + 2
                out.append(re.sub(r'[^\n]', ' ', text[i:end]))
                i = end
                continue
        if c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(c + ' ' * (j - i - 2) + c if j - i >= 2 else ' ')
            i = j
            at_line_start = False
            continue
        out.append(c)
        if c == '\n':
            at_line_start = True
        elif not c.isspace():
            at_line_start = False
        i += 1
    return ''.join(out)


SCOPE = re.compile(r'\b(class|struct|union|enum|namespace)\b')


def functions(path):
    text = strip(open(path, encoding='utf-8', errors='replace').read())
    lines = text.split('\n')
    found = []
    stack = []  # kinds of the open blocks: 'scope', 'function', 'block'
    head_start = 0
    i = 0
    while i < len(text):
        c = text[i]
        in_function = 'function' in stack
        if c == '{':
            kind = 'block'
            if not in_function:
                head = text[head_start:i]
                flat = ' '.join(head.split())
                # Attributes are no part of the name.
                flat = re.sub(r'__attribute__\s*\(\((?:[^()]|\([^()]*\))*\)\)\s*', '', flat)
                flat = re.sub(r'\[\[[^\]]*\]\]\s*', '', flat)
                if re.match(r'^(extern\s*"\s*"\s*)$', flat.replace('extern', 'extern ')) or flat.startswith('extern'):
                    kind = 'scope'
                elif '(' in flat and not re.search(r'(^|[^=!<>])=([^=]|$)', flat.split('(')[0]) \
                        and not SCOPE.match(re.sub(r'^template\s*<[^{]*?>\s*', '', flat)):
                    kind = 'function'
                    name = (flat.split('(')[0].split() or ['?'])[-1].lstrip('*&')
                    if name in ('operator', ) or name.endswith('operator'):
                        name = flat.split('(')[0].split()[-1] + flat[len(flat.split('(')[0]):].split('(')[0]
                    first = text.count('\n', 0, head_start + len(head) - len(head.lstrip()))
                    found.append([name, path, first + 1, None])
                else:
                    kind = 'scope'
            stack.append(kind)
            head_start = i + 1
        elif c == '}':
            kind = stack.pop() if stack else 'block'
            if kind == 'function':
                for f in reversed(found):
                    if f[3] is None:
                        f[3] = text.count('\n', 0, i) + 1
                        break
            head_start = i + 1
        elif c == ';' and not in_function:
            head_start = i + 1
        i += 1
    result = []
    for name, p, first, last in found:
        if last is None:
            continue
        code = sum(1 for ln in lines[first - 1:last] if ln.strip())
        result.append((last - first + 1, code, name, p, first))
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('-n', type=int, default=10)
    ap.add_argument('paths', nargs='+')
    args = ap.parse_args()
    files = []
    for p in args.paths:
        if os.path.isdir(p):
            for root, _, names in os.walk(p):
                files += [os.path.join(root, f) for f in sorted(names) if f.endswith(('.cpp', '.h', '.hpp', '.c'))]
        else:
            files.append(p)
    every = []
    for f in sorted(files):
        every += functions(f)
    every.sort(key=lambda r: (-r[0], -r[1], r[3], r[4]))
    print('%6s %6s  %s' % ('lines', 'code', 'function (file:line)'))
    for total, code, name, p, first in every[:args.n]:
        print('%6d %6d  %s (%s:%d)' % (total, code, name, p, first))
    return 0


if __name__ == '__main__':
    sys.exit(main())
