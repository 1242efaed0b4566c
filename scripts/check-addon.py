#!/usr/bin/env python3
"""Checks a built addon against what it promises a user's machine, by reading the file.

  check-addon.py PLATFORM FILE      PLATFORM: linux-x64, linux-x64-musl or darwin-arm64

linux-x64 (glibc): a 64-bit x86-64 ELF shared object that needs only libc, libm, libgcc_s and
the loader (readelf and ldd agree), without text relocations; prints the oldest glibc it runs
on (its highest GLIBC_x.y symbol version), which must not pass GLIBC_FLOOR.
linux-x64-musl: the same kind of file, needing only musl's libc.
darwin-arm64: an arm64 Mach-O bundle or dynamic library linking only libSystem (and the
system's libc++, if at all), whose only symbols left to the loading program are Node-API ones.
Every platform: the only exports are the Node-API entry and its version query.

Exits non-zero with the reasons on any mismatch; prints a summary otherwise.
"""
import re
import struct
import subprocess
import sys

ENTRY = {"napi_register_module_v1", "node_api_module_get_api_version_v1"}
GLIBC_NEEDED = [r"libc\.so\.6", r"libm\.so\.6", r"libgcc_s\.so\.1", r"ld-linux-x86-64\.so\.2"]
GLIBC_LDD = r"(linux-vdso\.so\.1|libc\.so\.6|libm\.so\.6|libgcc_s\.so\.1|/lib64/ld-linux-x86-64\.so\.2)"
# glibc 2.34 moved the threads functions into libc; a C++ runtime built against it can go no
# lower. Ubuntu 22.04 (2.35) and RHEL 9 (2.34) must keep loading the addon.
GLIBC_FLOOR = (2, 34)
MUSL_NEEDED = [r"libc\.so", r"libc\.musl-x86_64\.so\.1"]
# What Node.js itself provides to a bundle loaded with -undefined dynamic_lookup.
HOST_SYMBOL = re.compile(r"_(napi|node_api)_\w+")
MACOS_LIBRARIES = [r"/usr/lib/libSystem\.B\.dylib", r"/usr/lib/libc\+\+\.1\.dylib"]


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def elf_exports(path):
    names = set()
    for line in run("readelf", "--dyn-syms", "--wide", path).splitlines():
        parts = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(parts) >= 8 and parts[4] in ("GLOBAL", "WEAK") and parts[6] != "UND":
            names.add(parts[7].split("@")[0])
    return names


def check_elf(path, musl):
    errors = []
    with open(path, "rb") as f:
        header = f.read(20)
    if header[:4] != b"\x7fELF" or header[4] != 2 or struct.unpack_from("<H", header, 18)[0] != 62:
        return ["not a 64-bit x86-64 ELF file"], ""
    if struct.unpack_from("<H", header, 16)[0] != 3:
        errors.append("is not a shared object")
    dynamic = run("readelf", "-d", "--wide", path)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    allowed = MUSL_NEEDED if musl else GLIBC_NEEDED
    extra = [n for n in needed if not any(re.fullmatch(a, n) for a in allowed)]
    if extra:
        what = "musl's libc" if musl else "libc, libm, libgcc_s and the loader"
        errors.append(f"needs {', '.join(extra)} beyond {what}")
    if "TEXTREL" in dynamic:
        errors.append("has text relocations")
    versions = re.findall(r"GLIBC_(\d+)\.(\d+)", run("readelf", "-V", "--wide", path))
    if musl:
        if versions:
            errors.append("asks for glibc symbol versions")
    else:
        for line in run("ldd", path).splitlines():
            name = line.strip().split(" ")[0]
            if name and not re.fullmatch(GLIBC_LDD, name):
                errors.append(f"ldd lists {name}")
    names = elf_exports(path)
    errors += entry_errors(names)
    summary = f"needs {', '.join(needed)}; exports {', '.join(sorted(names))}"
    if not musl:
        newest = max(((int(a), int(b)) for a, b in versions), default=None)
        summary += f"; oldest glibc {'%d.%d' % newest if newest else 'any'}"
        if newest and newest > GLIBC_FLOOR:
            errors.append("needs glibc %d.%d, newer than %d.%d" % (newest + GLIBC_FLOOR))
    return errors, summary


def entry_errors(names):
    errors = []
    if "napi_register_module_v1" not in names:
        errors.append("does not export napi_register_module_v1")
    if names - ENTRY:
        errors.append(f"exports more than the entry: {', '.join(sorted(names - ENTRY)[:20])}")
    return errors


def c_string(data, at):
    return data[at:data.index(b"\0", at)].decode("latin1")


def check_macho(path):
    """Reads the 64-bit Mach-O header, its load commands and its symbol table."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 32 or struct.unpack_from("<I", data, 0)[0] != 0xFEEDFACF:
        return ["not a 64-bit little-endian Mach-O file"], ""
    _, cputype, _, filetype, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", data, 0)
    errors = []
    if cputype != 0x0100000C:
        errors.append(f"CPU type {cputype:#x} is not arm64")
    if filetype not in (6, 8):
        errors.append(f"file type {filetype} is neither a dynamic library nor a bundle")
    libraries, symtab, at = [], None, 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, at)
        if cmd in (0xC, 0x80000018, 0x8000001F, 0x80000023):  # LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD)_DYLIB
            libraries.append(c_string(data, at + struct.unpack_from("<I", data, at + 8)[0]))
        elif cmd == 0x2:  # LC_SYMTAB
            symtab = struct.unpack_from("<IIII", data, at + 8)
        at += size
    extra = [lib for lib in libraries if not any(re.fullmatch(a, lib) for a in MACOS_LIBRARIES)]
    if extra:
        errors.append(f"links {', '.join(extra)} beyond libSystem and libc++")
    if not any(lib.startswith("/usr/lib/libSystem") for lib in libraries):
        errors.append("does not link libSystem")
    exported, from_host = set(), []
    if symtab is None:
        errors.append("has no symbol table")
    else:
        symoff, nsyms, stroff, _ = symtab
        for i in range(nsyms):
            strx, ntype, _, desc, _ = struct.unpack_from("<IBBHQ", data, symoff + 16 * i)
            if ntype & 0xE0:  # debugging entry
                continue
            name = c_string(data, stroff + strx)
            kind = ntype & 0x0E
            if ntype & 0x01 and kind == 0x0E:  # external and defined in a section
                exported.add(name)
            elif ntype & 0x01 and kind == 0x00 and (desc >> 8) & 0xFF == 0xFE:
                from_host.append(name)  # left to the loading program (dynamic lookup)
    # C names carry a leading underscore in Mach-O files.
    errors += entry_errors({n[1:] if n.startswith("_") else n for n in exported})
    strays = [n for n in from_host if not HOST_SYMBOL.fullmatch(n)]
    if strays:
        errors.append(f"leaves non-Node-API symbols to the host: {', '.join(sorted(strays)[:20])}")
    summary = (f"arm64 Mach-O type {filetype}; links {', '.join(libraries)}; exports "
               f"{', '.join(sorted(exported))}; {len(from_host)} Node-API symbols from the host")
    return errors, summary


def check(platform, path):
    if platform == "darwin-arm64":
        errors, summary = check_macho(path)
    elif platform in ("linux-x64", "linux-x64-musl"):
        errors, summary = check_elf(path, platform.endswith("-musl"))
    else:
        return [f"unknown platform {platform}"], ""
    return [f"{path}: {e}" for e in errors], f"{path}: {summary}"


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: check-addon.py linux-x64|linux-x64-musl|darwin-arm64 FILE")
    errors, summary = check(sys.argv[1], sys.argv[2])
    for e in errors:
        print(f"check-addon: {e}", file=sys.stderr)
    if errors:
        sys.exit(1)
    print(summary)
