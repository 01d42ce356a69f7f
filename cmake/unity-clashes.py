#!/usr/bin/env python3
"""Finds the sources that must stay out of a unity build.

Reads lines "TARGET<TAB>SOURCE" and prints "TARGET<TAB>SOURCE" for each
source that would clash with another source of the same target when both are
compiled as one file: a file-scope name (function, type, alias, constant or
macro) that an earlier source of the target also declares, a macro that the
source defines (it would leak into the sources after it), or its own moc
output that it includes. The scan reads declarations that start a line, as
the code's layout writes them; a clash it misses shows as a compile error and
is named in ANALYZER_UNITY_SKIP in cmake/Analyzer.cmake.
"""
import re
import sys

DECLARATIONS = [re.compile(p) for p in (
    # functions and function templates: "Type Name(" at the start of a line
    r'^(?:template\s*<[^>]*>\s*)?(?:(?:static|inline|constexpr|consteval|const|unsigned|signed|struct|enum|class)\s+)*'
    r'(?:[A-Za-z_][\w:]*(?:<[^;{}()]*>)?[\s*&]+)+([A-Za-z_]\w*)\s*\(',
    # constants and variables: "const Type Name =", "Type Name[] = {", "Type Name;"
    r'^(?:(?:static|inline|constexpr|const|thread_local|unsigned|signed|struct)\s+)*'
    r'(?:[A-Za-z_][\w:]*(?:<[^;{}()]*>)?[\s*&]+)+([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*(?:=|\{|;)',
    # types and aliases
    r'^(?:template\s*<[^>]*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+([A-Za-z_]\w*)\s*(?:final\s*)?(?:[:{]|$)',
    r'^using\s+([A-Za-z_]\w*)\s*=',
    r'^typedef\s.*?([A-Za-z_]\w*)\s*;',
)]
MACRO = re.compile(r'^\s*#\s*define\s+([A-Za-z_]\w*)')
USING = re.compile(r'^using\s+(?:namespace\s+[\w:]+|[\w:]+::\w+)\s*;')
# A source that includes its own moc output ("Name.moc") compiles apart:
# the generated code expects to follow that source alone.
OWN_MOC = re.compile(r'^\s*#\s*include\s+"[^"/]+\.moc"')
NOT_NAMES = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'operator', 'main', 'namespace',
             'TEST', 'TEST_F', 'TEST_P', 'TYPED_TEST', 'TYPED_TEST_SUITE', 'INSTANTIATE_TEST_SUITE_P',
             'Q_DECLARE_METATYPE', 'Q_OBJECT', 'BENCHMARK', 'BENCHMARK_MAIN', 'else', 'delete', 'new',
             'default', 'public', 'private', 'protected', 'case', 'do', 'extern'}


def scan(path):
    """The file-scope names a source declares, and whether it defines a macro."""
    names, macro = set(), False
    try:
        lines = open(path, encoding='utf-8', errors='replace').read().splitlines()
    except OSError:
        return names, macro
    for line in lines:
        if MACRO.match(line) or OWN_MOC.match(line):
            macro = True
            continue
        if not line or line[0] in ' \t/#}*' or line.startswith(('TEST', 'INSTANTIATE', 'namespace', 'BENCHMARK')):
            continue
        # "using namespace N;" and "using N::Name;" may be repeated in one
        # file. (A source that a namespace opened by an earlier source of its
        # batch leaves ambiguous is named in ANALYZER_UNITY_SKIP.)
        if USING.match(line):
            continue
        for pattern in DECLARATIONS:
            m = pattern.match(line)
            if m:
                name = m.group(1)
                # "Class::Member(" defines a member, not a file-scope name.
                head = line[:m.end(1)]
                if name not in NOT_NAMES and not head.endswith('::' + name):
                    names.add(name)
                break
    return names, macro


def main():
    seen = {}
    for entry in sys.stdin.read().splitlines():
        if '\t' not in entry:
            continue
        target, source = entry.split('\t', 1)
        if not source.endswith(('.cpp', '.cc', '.cxx')):
            continue
        names, macro = scan(source)
        declared = seen.setdefault(target, set())
        if macro or names & declared:
            print(f'{target}\t{source}')
        else:
            declared |= names


if __name__ == '__main__':
    main()
