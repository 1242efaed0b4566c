#!/usr/bin/env python3
"""Checks built addons against what they promise to a user's machine, by reading the files:

  check-addons.py glibc FILE   ELF x86-64: needs only libc, libm, libgcc_s and the loader;
                               exports only the Node-API entry; prints the newest glibc needed
  check-addons.py musl FILE    ELF x86-64: needs only musl's libc; exports only the entry
  check-addons.py macos FILE   Mach-O arm64 bundle: links only libSystem (and the system's
                               libc++); exports only the entry; Node-API left to the host

Exits non-zero with the reasons on any mismatch.
"""
import re
import struct
import subprocess
import sys

ENTRY = {"napi_register_module_v1", "node_api_module_get_api_version_v1"}


def fail(errors):
    for e in errors:
        print(f"check-addons: {e}", file=sys.stderr)
    sys.exit(1)


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def elf_needed(path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", "--wide", path))


def elf_exports(path):
    names = set()
    for line in run("readelf", "--dyn-syms", "--wide", path).splitlines():
        parts = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(parts) >= 8 and parts[4] in ("GLOBAL", "WEAK") and parts[6] != "UND":
            names.add(parts[7].split("@")[0])
    return names


def check_elf(path, allowed, label):
    errors = []
    header = open(path, "rb").read(20)
    if header[:4] != b"\x7fELF" or header[4] != 2 or struct.unpack_from("<H", header, 18)[0] != 62:
        fail([f"{path}: not a 64-bit x86-64 ELF file"])
    needed = elf_needed(path)
    extra = [n for n in needed if not any(re.fullmatch(a, n) for a in allowed)]
    if extra:
        errors.append(f"{path}: needs {', '.join(extra)} beyond {label}")
    exports = elf_exports(path)
    if exports != ENTRY and exports - ENTRY:
        errors.append(f"{path}: exports more than the entry: {', '.join(sorted(exports - ENTRY)[:20])}")
    if "napi_register_module_v1" not in exports:
        errors.append(f"{path}: does not export napi_register_module_v1")
    return needed, errors


def glibc(path):
    allowed = [r"libc\.so\.6", r"libm\.so\.6", r"libgcc_s\.so\.1", r"ld-linux-x86-64\.so\.2"]
    needed, errors = check_elf(path, allowed, "libc, libm, libgcc_s and the loader")
    ldd = run("ldd", path)
    for line in ldd.splitlines():
        name = line.strip().split(" ")[0]
        if name and not re.match(r"(linux-vdso|libc\.so|libm\.so|libgcc_s\.so|/lib64/ld-linux)", name):
            errors.append(f"{path}: ldd lists {name}")
    versions = set(re.findall(r"GLIBC_(\d+)\.(\d+)(?:\.(\d+))?", run("readelf", "-V", "--wide", path)))
    newest = max((tuple(int(x or 0) for x in v) for v in versions), default=None)
    if errors:
        fail(errors)
    print(f"{path}: glibc x86-64 addon; needs {', '.join(needed)}; "
          f"oldest glibc: {'.'.join(map(str, newest[:2])) if newest else 'any'}")


def musl(path):
    needed, errors = check_elf(path, [r"libc\.so"], "musl's libc")
    if errors:
        fail(errors)
    print(f"{path}: musl x86-64 addon; needs {', '.join(needed)}")


# ---- Mach-O ------------------------------------------------------------------------------
MH_MAGIC_64 = 0xFEEDFACF
CPU_TYPE_ARM64 = 0x0100000C
MH_BUNDLE, MH_DYLIB = 0x8, 0x6
LC_SYMTAB, LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB = 0x2, 0xC, 0x80000018, 0x8000001F
N_EXT, N_TYPE, N_SECT, N_UNDF, N_STAB = 0x01, 0x0E, 0x0E, 0x0, 0xE0


def macos(path):
    data = open(path, "rb").read()
    errors = []
    magic, cputype, _, filetype, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", data, 0)
    if magic != MH_MAGIC_64:
        fail([f"{path}: not a 64-bit Mach-O file"])
    if cputype != CPU_TYPE_ARM64:
        errors.append(f"{path}: CPU type {cputype:#x}, not arm64")
    if filetype not in (MH_BUNDLE, MH_DYLIB):
        errors.append(f"{path}: file type {filetype}, not a bundle or dylib")
    libraries, exports, undefined = [], set(), set()
    at = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, at)
        if cmd in (LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB):
            name_at = struct.unpack_from("<I", data, at + 8)[0]
            libraries.append(data[at + name_at:at + size].split(b"\0")[0].decode())
        elif cmd == LC_SYMTAB:
            symoff, nsyms, stroff, _ = struct.unpack_from("<IIII", data, at + 8)
            for i in range(nsyms):
                strx, ntype, _, _, _ = struct.unpack_from("<IBBHQ", data, symoff + 16 * i)
                if ntype & N_STAB:
                    continue
                name = data[stroff + strx:].split(b"\0")[0].decode()
                if ntype & N_EXT and ntype & N_TYPE == N_SECT:
                    exports.add(name)
                elif ntype & N_EXT and ntype & N_TYPE == N_UNDF:
                    undefined.add(name)
        at += size
    system = r"/usr/lib/libSystem\.B\.dylib|/usr/lib/libc\+\+(abi)?\.1\.dylib"
    extra = [lib for lib in libraries if not re.fullmatch(system, lib)]
    if extra:
        errors.append(f"{path}: links {', '.join(extra)} beyond libSystem and libc++")
    entry = {"_" + e for e in ENTRY}
    if "_napi_register_module_v1" not in exports:
        errors.append(f"{path}: does not export _napi_register_module_v1")
    if exports - entry:
        errors.append(f"{path}: exports more than the entry: {', '.join(sorted(exports - entry)[:20])}")
    if not any(u.startswith("_napi_") for u in undefined):
        errors.append(f"{path}: leaves no Node-API function to the host")
    if errors:
        fail(errors)
    print(f"{path}: Mach-O arm64 {'bundle' if filetype == MH_BUNDLE else 'dylib'}; links {', '.join(libraries)}; "
          f"exports {', '.join(sorted(exports))}; {len(undefined)} symbols from the host and system")


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("glibc", "musl", "macos"):
        fail(["usage: check-addons.py glibc|musl|macos FILE"])
    {"glibc": glibc, "musl": musl, "macos": macos}[sys.argv[1]](sys.argv[2])
