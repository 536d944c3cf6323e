#!/usr/bin/env python3
"""Fails when an application class outgrows the size rule: more than 1,000 lines, or more than 40
public functions. A class that breaks the rule today is named in scripts/sizes-allowed.txt with its
size; the list may only shrink: the check fails when a listed class grows past its figures, when a
listed class meets the rule again (take it off the list) and when a listed class no longer exists.

A class's lines are those of its body and of every member it defines out of line, in any file of
the application (a class split over several .cpp files counts them all). Its public functions are
the member functions, slots, invokables and constructors declared in its public sections; signals,
properties and data members are not functions.

    scripts/check-sizes.py            checks
    scripts/check-sizes.py --report   prints every class over half the rule, largest first
"""
import os, re, sys

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
folders = ['ZelvoChat']
allowed_path = os.path.join(root, 'scripts', 'sizes-allowed.txt')
max_lines, max_functions = 1000, 40


def blank_out(text):
    """The text with comments, string and character literals replaced by spaces, newlines kept, so
    that braces and parentheses inside them do not count and line numbers stay."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            end = text.find('\n', i)
            end = n if end < 0 else end
            out.append(' ' * (end - i))
            i = end
        elif text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:end]))
            i = end
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            open_paren = text.find('(', i)
            delimiter = text[i + 2:open_paren]
            end = text.find(')' + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:end]))
            i = end
        elif c in '"\'':
            if c == "'" and i > 0 and text[i - 1].isalnum():
                # A digit separator (1'000), not a character literal.
                out.append(' ')
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(' ' * (min(j, n - 1) + 1 - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def matching(text, start):
    """The index just past the brace that closes the one at `start`."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == '{':
            depth += 1
        elif text[i] == '}':
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def line_of(text, index):
    return text.count('\n', 0, index) + 1


class_head = re.compile(r'\b(class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(?:[A-Z_]+_EXPORT\s+)?((?:\w+::)*\w+)\s*(?:final\s*)?(?::[^;{()]*)?\{')
# Statements that declare no function; a function the views may call (Q_INVOKABLE) is one.
not_functions = re.compile(r'^\s*(Q_(?!INVOKABLE\b)[A-Z_]+|using|friend|typedef|static_assert|enum|template\s*<[^>]*>\s*(class|struct)|class|struct)\b')


def depth_zero(statement):
    """The statement with whatever sits inside (), <> and {} removed, for reading its shape."""
    out, depth = [], 0
    for c in statement:
        if c in '(<{':
            if depth == 0:
                out.append(c)
            depth += 1
        elif c in ')>}':
            depth = max(depth - 1, 0)
            if depth == 0:
                out.append(c)
        elif depth == 0:
            out.append(c)
    return ''.join(out)


# Qt's and QML's declaration macros, which end no statement with a semicolon of their own.
declaration_macros = re.compile(r'\b(?:Q_(?!INVOKABLE\b|SIGNALS\b|SLOTS\b|EMIT\b)[A-Z_]+|QML_[A-Z_]+)\b'
                                r'(?:\s*\((?:[^()]|\([^()]*\))*\))?')


def public_functions(body, is_struct):
    """The functions declared in the public sections of a class body (without its braces)."""
    body = declaration_macros.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0))[:-1] + ';', body)
    count, access, i, start, depth = 0, 'public' if is_struct else 'private', 0, 0, 0
    signals = False
    statement_start = 0
    while i < len(body):
        c = body[i]
        if c == '{':
            if depth == 0:
                head = body[statement_start:i]
                # A nested class, enum or a function defined in place: the statement ends with
                # its closing brace (a brace initialiser of a member is read with the statement).
                end = matching(body, i)
                if re.search(r'\)\s*(const|noexcept|override|final|->[^{]*|\s)*$', head) or re.match(r'\s*(class|struct|enum|union|namespace)\b', head):
                    count += counted(head, access, signals)
                    statement_start = end
                    i = end
                    continue
                i = end
                continue
        elif c == ';' and depth == 0:
            count += counted(body[statement_start:i], access, signals)
            statement_start = i + 1
        elif c == ':' and depth == 0 and not body.startswith('::', i) and (i == 0 or body[i - 1] != ':'):
            label = body[statement_start:i].strip()
            section = re.fullmatch(r'(public|protected|private)(\s+(Q_SLOTS|slots))?', label)
            if section:
                access = section.group(1)
                signals = False
                statement_start = i + 1
            elif label in ('Q_SIGNALS', 'signals'):
                access, signals = 'public', True
                statement_start = i + 1
        i += 1
    return count


def counted(statement, access, signals):
    if access != 'public' or signals:
        return 0
    text = statement.strip()
    if not text or not_functions.match(text):
        return 0
    shape = depth_zero(text)
    open_paren = shape.find('(')
    if open_paren < 0:
        return 0
    before = shape[:open_paren]
    if '=' in before and 'operator' not in before:
        return 0
    name = re.search(r'(~?\w+|operator\s*\S+)\s*$', before)
    if not name or name.group(1) in ('Q_INVOKABLE', 'explicit', 'decltype', 'alignas'):
        return 0
    if re.match(r'\s*(Q_PROPERTY|Q_ENUM|Q_OBJECT|Q_GADGET)', text):
        return 0
    return 1


def scan():
    """{name: [lines, public functions, where]} for every class of the application."""
    classes, definitions, nested = {}, [], []
    files = []
    for folder in folders:
        for base, _, names in os.walk(os.path.join(root, folder)):
            files += [os.path.join(base, name) for name in names if name.endswith(('.h', '.cpp'))]
    texts = {}
    for path in sorted(files):
        with open(path, errors='replace') as source:
            texts[path] = blank_out(source.read())
    for path, text in texts.items():
        shown = os.path.relpath(path, root)
        inside_until = 0
        for match in class_head.finditer(text):
            # A class nested in another is part of the outer one.
            if match.start() < inside_until:
                continue
            brace = match.end() - 1
            end = matching(text, brace)
            inside_until = end
            name = match.group(2)
            lines = line_of(text, end) - line_of(text, match.start()) + 1
            if '::' in name:
                # A nested class defined out of line (`struct Outer::State {`): its lines are the
                # outer class's, as a nested class's are when written in place, and its
                # functions are its own, not the outer class's.
                nested.append((name.split('::'), lines))
                continue
            functions = public_functions(text[brace + 1:end - 1], match.group(1) == 'struct')
            entry = classes.setdefault(name, [0, 0, shown])
            entry[0] += lines
            entry[1] += functions
    for qualifiers, lines in nested:
        owner = next((q for q in qualifiers if q in classes), None)
        if owner:
            classes[owner][0] += lines
    # Out-of-line members: `Name::member(...) ... {` outside any class or function body.
    # The class is the first known class of the qualifier chain (`parlume::Outer::Inner::f` is
    # Outer's).
    member = re.compile(r'\b((?:\w+::)+)(~?\w+|operator\s*[^\s(]+)\s*\(')
    for path, text in texts.items():
        if not path.endswith('.cpp'):
            continue
        i, statement_start = 0, 0
        while i < len(text):
            c = text[i]
            if c == ';' or c == '}':
                statement_start = i + 1
            elif c == '{':
                head = text[statement_start:i]
                if re.search(r'\bnamespace\b[^;]*$', head) or re.search(r'extern\s*$', head):
                    statement_start = i + 1
                else:
                    end = matching(text, i)
                    found = [m for m in member.finditer(head) if depth_zero(head[:m.start()]).count('(') == 0]
                    owner = None
                    if found:
                        owner = next((q for q in found[-1].group(1).split('::') if q in classes), None)
                    if owner:
                        first = statement_start + len(head) - len(head.lstrip())
                        classes[owner][0] += line_of(text, end) - line_of(text, first) + 1
                    statement_start = end
                    i = end
                    continue
            i += 1
    return classes


def read_allowed():
    allowed = {}
    if not os.path.exists(allowed_path):
        return allowed
    for number, line in enumerate(open(allowed_path), 1):
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        parts = line.split()
        if len(parts) != 3 or not parts[1].isdigit() or not parts[2].isdigit():
            sys.exit(f'scripts/sizes-allowed.txt:{number}: write "ClassName lines functions"')
        allowed[parts[0]] = (int(parts[1]), int(parts[2]))
    return allowed


def main():
    classes = scan()
    if '--report' in sys.argv:
        rows = sorted(classes.items(), key=lambda item: -item[1][0])
        for name, (lines, functions, where) in rows:
            if lines > max_lines / 2 or functions > max_functions / 2:
                print(f'{name:40} {lines:6} lines {functions:4} public functions  {where}')
        return 0
    allowed = read_allowed()
    faults, notes = [], []
    for name, (lines, functions, where) in sorted(classes.items()):
        over = lines > max_lines or functions > max_functions
        if name in allowed:
            limit_lines, limit_functions = allowed[name]
            if not over:
                faults.append(f'{where}: {name} meets the size rule now ({lines} lines, {functions} public '
                              f'functions): take it off scripts/sizes-allowed.txt')
            elif lines > limit_lines or functions > limit_functions:
                faults.append(f'{where}: {name} grew to {lines} lines and {functions} public functions, past the '
                              f'{limit_lines} and {limit_functions} scripts/sizes-allowed.txt allows: split it '
                              f'rather than raise the figures')
            elif lines < limit_lines or functions < limit_functions:
                notes.append(f'{name} is down to {lines} lines and {functions} public functions: lower its '
                             f'figures in scripts/sizes-allowed.txt')
        elif over:
            faults.append(f'{where}: {name} has {lines} lines and {functions} public functions; a class keeps '
                          f'to {max_lines} lines and {max_functions} public functions: give a part of its job '
                          f'to a class of its own')
    for name in sorted(set(allowed) - set(classes)):
        faults.append(f'scripts/sizes-allowed.txt: {name} is listed but no longer exists: take it off the list')
    for note in notes:
        print(note)
    if faults:
        print('\n'.join(faults), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
