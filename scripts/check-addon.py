#!/usr/bin/env python3
"""Checks the built Linux x86-64 glibc addon against what it promises a user's machine, by
reading the file: it needs only libc, libm, libgcc_s and the loader (readelf and ldd), exports
only the Node-API entry and its version query, and carries no text relocations. Prints the
oldest glibc it runs on (its highest GLIBC_x.y symbol version).

  check-addon.py FILE

Exits non-zero with the reasons on any mismatch.
"""
import re
import struct
import subprocess
import sys

ENTRY = {"napi_register_module_v1", "node_api_module_get_api_version_v1"}
NEEDED = [r"libc\.so\.6", r"libm\.so\.6", r"libgcc_s\.so\.1", r"ld-linux-x86-64\.so\.2"]
LDD = r"(linux-vdso\.so\.1|libc\.so\.6|libm\.so\.6|libgcc_s\.so\.1|/lib64/ld-linux-x86-64\.so\.2)"


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def exports(path):
    names = set()
    for line in run("readelf", "--dyn-syms", "--wide", path).splitlines():
        parts = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(parts) >= 8 and parts[4] in ("GLOBAL", "WEAK") and parts[6] != "UND":
            names.add(parts[7].split("@")[0])
    return names


def check(path):
    errors = []
    with open(path, "rb") as f:
        header = f.read(20)
    if header[:4] != b"\x7fELF" or header[4] != 2 or struct.unpack_from("<H", header, 18)[0] != 62:
        return [f"{path}: not a 64-bit x86-64 ELF file"], ""
    dynamic = run("readelf", "-d", "--wide", path)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    extra = [n for n in needed if not any(re.fullmatch(a, n) for a in NEEDED)]
    if extra:
        errors.append(f"needs {', '.join(extra)} beyond libc, libm, libgcc_s and the loader")
    if "TEXTREL" in dynamic:
        errors.append("has text relocations")
    for line in run("ldd", path).splitlines():
        name = line.strip().split(" ")[0]
        if name and not re.fullmatch(LDD, name):
            errors.append(f"ldd lists {name}")
    names = exports(path)
    if "napi_register_module_v1" not in names:
        errors.append("does not export napi_register_module_v1")
    if names - ENTRY:
        errors.append(f"exports more than the entry: {', '.join(sorted(names - ENTRY)[:20])}")
    versions = re.findall(r"GLIBC_(\d+)\.(\d+)", run("readelf", "-V", "--wide", path))
    newest = max(((int(a), int(b)) for a, b in versions), default=None)
    summary = (f"{path}: needs {', '.join(needed)}; exports {', '.join(sorted(names))}; "
               f"oldest glibc {'%d.%d' % newest if newest else 'any'}")
    return [f"{path}: {e}" for e in errors], summary


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: check-addon.py FILE")
    errors, summary = check(sys.argv[1])
    for e in errors:
        print(f"check-addon: {e}", file=sys.stderr)
    if errors:
        sys.exit(1)
    print(summary)
