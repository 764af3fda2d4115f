#!/usr/bin/env python3
"""Checks that a shared library exports its public surface and nothing else, and that the
installed headers name nothing internal.

  check_exports.py platform|OVTresk|OrvantaLinks LIBRARY
  check_exports.py headers SOURCE_DIR PUBLIC_HEADER...

Reads the defined dynamic symbols (nm -D --defined-only) and fails, listing them demangled,
when any symbol falls outside what a host may see of that library:
  platform      everything in namespace platform (the operating system's stand-in), nothing of
                the standard library or the third-party libraries it is built on;
  OVTresk       the facade, its logging channel, the stopwatch, the interception class with its
                delegate and mapper, and the auto-tracking switches;
  OrvantaLinks  the media hand-over classes, its constants and its two URL helpers.
For platform it also fails on any symbol of its curl or OpenSSL code (or the body decoder), which
stay inside the library.
For OVTresk and OrvantaLinks it also fails when the library holds a copy of platform state of
its own (a zero-initialised or dynamically initialised object of namespace platform, or the
guard of one, made from an inline function or variable of a platform header): the platform's
process-wide objects must exist once, in libplatform.
With `headers` it fails when an installed header (comments and string literals aside) names a
type declared at namespace scope in a header that is not installed: the installed headers show
only what a host app calls.
"""

import os
import re
import subprocess
import sys

# Mangled prefixes of the entities of namespace platform: functions and data (const and
# reference-qualified members included), their local statics and guards, type information,
# vtables, VTTs, construction vtables and thunks.
PLATFORM = re.compile(r"^_Z(N[KRO]{0,2}|ZN[KRO]{0,2}|GVN|GVZN[KRO]{0,2}|TIN|TSN|TVN|TTN|TCN|Th[n0-9]+_N[KRO]{0,2}"
                      r"|Tv[n0-9_]+N[KRO]{0,2})8platform")

# Demangled: the public types of each deliverable, as functions, type information or vtables.
KINDS = r"^(typeinfo for |typeinfo name for |vtable for )?"
TRESK = re.compile(KINDS + r"tresk::((OVAnalytics|DebugMessageLogger|MessageLoggingLevel|OVTimeLogger|"
                   r"CustomHTTPProtocol|CustomHTTPProtocolDelegate|CustomProtocolURLMapping|"
                   r"UIButtonAutoTracking|UIViewAutoTracking|UIViewControllerAutoTracking)\b"
                   r"|(ovsLog|ovsDebugPrintItems|debugConsoleLoggingTypeFromRaw)\()")
LINKS = re.compile(KINDS + r"links::((OVLMediaTransporter|OVLMediaTransporterConstants|OVLMediaTransporterLink)\b"
                   r"|(OVL[A-Za-z]+|OrvantaLinksVersion(Number|String))$"
                   r"|(ovl_open|ovl_urlByAppendingQueryParameters)\()")


# How libplatform does HTTP and crypto; none of it is part of the platform a host sees.
PLATFORM_PRIVATE = re.compile(r"curl|openssl|ContentDecoder", re.I)

DECLARED = re.compile(r"^(?:class|struct|enum class|enum|union)\s+(?:__attribute__\(\(.*?\)\)\s+|OV_TRESK_API\s+|OVL_API\s+)?"
                      r"(\w+)\b(?!\s*;)|^using\s+(\w+)\s*=", re.M)
COMMENTS = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\])*\"", re.S)


def declared_types(path, nested=False):
    """Namespace-scope declarations (written unindented here), or every one with `nested`."""
    with open(path, encoding="utf-8") as text:
        code = text.read()
    if nested:
        code = re.sub(r"^[ \t]+", "", code, flags=re.M)
    return {a or b for a, b in DECLARED.findall(code)}


def internal_type_names(source_dir, public):
    """Types declared at namespace scope by the headers of ours that are not installed."""
    internal, exposed = set(), set()
    for tree in ("platform", "tresk", "links"):
        for folder, _, files in os.walk(os.path.join(source_dir, tree)):
            for name in files:
                if not name.endswith(".hpp"):
                    continue
                relative = os.path.relpath(os.path.join(folder, name), source_dir)
                path = os.path.join(source_dir, relative)
                if relative in public:
                    exposed.update(declared_types(path, nested=True))
                else:
                    internal.update(declared_types(path))
    return internal - exposed


def check_headers(source_dir, public):
    names = internal_type_names(source_dir, public)
    word = re.compile(r"\b(" + "|".join(sorted(names)) + r")\b") if names else None
    offending = []
    for header in sorted(public):
        with open(os.path.join(source_dir, header), encoding="utf-8") as text:
            code = COMMENTS.sub(" ", text.read())
        found = sorted(set(word.findall(code))) if word else []
        if found:
            offending.append(f"{header}: {', '.join(found)}")
    print(f"{len(public)} installed headers checked against {len(names)} internal type names")
    if offending:
        print(f"{len(offending)} installed header(s) name internal types:")
        for line in offending:
            print("  " + line)
        return 1
    return 0


def symbols(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    rows = [line.split() for line in out.splitlines() if line.strip()]
    mangled = [row[-1] for row in rows]
    demangled = subprocess.run(["c++filt"], input="\n".join(mangled), check=True, capture_output=True,
                               text=True).stdout.splitlines()
    return [(row[-2], m, d) for row, m, d in zip(rows, mangled, demangled)]


def platform_state_copies(library):
    """Objects of namespace platform defined in `library` itself, in its zero-initialised data or
    behind a guard of dynamic initialisation; constants and type information do not count."""
    out = subprocess.run(["nm", "-C", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    copies = []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) < 3:
            continue
        kind, name = parts[1], parts[2]
        if name.startswith("guard variable for platform::") or (kind in "bBu" and name.startswith("platform::")):
            copies.append(name)
    return sorted(copies)


def allowed(kind, mangled, demangled):
    if kind == "platform":
        return bool(PLATFORM.match(mangled)) and not PLATFORM_PRIVATE.search(demangled)
    return bool((TRESK if kind == "OVTresk" else LINKS).match(demangled))


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "headers":
        return check_headers(sys.argv[2], set(sys.argv[3:]))
    if len(sys.argv) != 3 or sys.argv[1] not in ("platform", "OVTresk", "OrvantaLinks"):
        print(__doc__, file=sys.stderr)
        return 2
    kind, library = sys.argv[1:]
    found = symbols(library)
    offending = sorted(d for _, m, d in found if not allowed(kind, m, d))
    functions = sum(1 for t, _, _ in found if t in "TtWi")
    print(f"{library}: {len(found)} dynamic symbols, {functions} of them functions")
    if not found:
        print("no symbols at all: the library exports nothing a host can call")
        return 1
    failed = False
    if offending:
        print(f"{len(offending)} symbol(s) outside the public surface:")
        for name in offending:
            print("  " + name)
        failed = True
    copies = platform_state_copies(library) if kind != "platform" else []
    if copies:
        print(f"{len(copies)} object(s) of the platform copied into this library (define them in libplatform):")
        for name in copies:
            print("  " + name)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
