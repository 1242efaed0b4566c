#!/usr/bin/env python3
"""Checks a built addon against what it promises a user's machine, by reading the file.

  check-addon.py PLATFORM FILE      PLATFORM: linux-x64, linux-x64-musl or darwin-arm64

linux-x64 (glibc): a 64-bit x86-64 ELF shared object that needs only libc, libm, libgcc_s and
the loader (readelf and ldd agree), without text relocations; prints the oldest glibc it runs
on (its highest GLIBC_x.y symbol version), which must not pass GLIBC_FLOOR.
linux-x64-musl: the same kind of file, needing only musl's libc.
darwin-arm64: an arm64 Mach-O bundle or dynamic library linking only libSystem (and the
system's libc++, if at all), whose only symbols left to the loading program are Node-API ones,
with a valid code signature (arm64 macOS refuses to load unsigned code or code altered after
signing, as a stripping tool may) and unwind entries that lead to their DWARF frame records
(else a C++ exception ends the process).
Every platform: the only exports are the Node-API entry and its version query.

Exits non-zero with the reasons on any mismatch; prints a summary otherwise.
"""
import hashlib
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


def signature_errors(data, dataoff, datasize):
    """Checks the page hashes of the code directory in an LC_CODE_SIGNATURE blob."""
    # Signature blobs are big-endian, unlike the rest of the file.
    if dataoff + datasize > len(data) or datasize < 12:
        return ["the code signature lies outside the file"]
    magic, _, count = struct.unpack_from(">III", data, dataoff)
    if magic != 0xFADE0CC0:  # embedded signature super blob
        return ["the code signature is not a signature super blob"]
    directory = None
    for i in range(count):
        slot, offset = struct.unpack_from(">II", data, dataoff + 12 + 8 * i)
        if slot == 0:  # the code directory
            directory = dataoff + offset
    if directory is None or struct.unpack_from(">I", data, directory)[0] != 0xFADE0C02:
        return ["the code signature has no code directory"]
    (_, _, _, _, hash_offset, _, _, n_code_slots, code_limit, hash_size, hash_type, _,
     page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", data, directory)
    algorithm = {1: "sha1", 2: "sha256"}.get(hash_type)
    if algorithm is None or hashlib.new(algorithm).digest_size != hash_size:
        return [f"the code signature uses unknown hash type {hash_type}"]
    if code_limit != dataoff:
        return [f"the code signature covers {code_limit} bytes, not the {dataoff} before it"]
    page = 1 << page_shift if page_shift else code_limit
    if n_code_slots != -(-code_limit // page):
        return [f"the code signature has {n_code_slots} page hashes for {code_limit} bytes"]
    for i in range(n_code_slots):
        at = directory + hash_offset + i * hash_size
        actual = hashlib.new(algorithm, data[i * page:min((i + 1) * page, code_limit)]).digest()
        if data[at:at + hash_size] != actual:
            return [f"the code signature does not match the file at byte {i * page}"]
    return []


def fde_offsets(eh_frame):
    """Offsets of the frame description entries (not the common ones) in __eh_frame."""
    offsets, at = set(), 0
    while at + 8 <= len(eh_frame):
        length = struct.unpack_from("<I", eh_frame, at)[0]
        if length == 0:
            break
        header = 4
        if length == 0xFFFFFFFF:
            length, header = struct.unpack_from("<Q", eh_frame, at + 4)[0], 12
        if struct.unpack_from("<I", eh_frame, at + header)[0] != 0:  # a pointer back to the CIE
            offsets.add(at)
        at += header + length
    return offsets


def unwind_encodings(unwind):
    """(where in __unwind_info, encoding) for every function's compact unwind entry."""
    _, common_at, common_n, _, _, index_at, index_n = struct.unpack_from("<7I", unwind, 0)
    for i in range(index_n):
        _, page, _ = struct.unpack_from("<III", unwind, index_at + 12 * i)
        if page == 0:  # the sentinel after the last function
            continue
        kind = struct.unpack_from("<I", unwind, page)[0]
        if kind == 2:  # regular page: function offset and encoding pairs
            entries_at, n = struct.unpack_from("<HH", unwind, page + 4)
            for j in range(n):
                at = page + entries_at + 8 * j + 4
                yield at, struct.unpack_from("<I", unwind, at)[0]
        elif kind == 3:  # compressed page: encoding indexes into the common and page lists
            entries_at, n, local_at, _ = struct.unpack_from("<HHHH", unwind, page + 4)
            for j in range(n):
                index = struct.unpack_from("<I", unwind, page + entries_at + 4 * j)[0] >> 24
                at = (common_at + 4 * index if index < common_n
                      else page + local_at + 4 * (index - common_n))
                yield at, struct.unpack_from("<I", unwind, at)[0]
        else:
            raise ValueError(f"__unwind_info has a page of unknown kind {kind}")


def defers_to_dwarf(encoding):
    return encoding & 0x0F000000 == 0x03000000  # arm64 mode 3: the FDE offset in the low bits


def unwind_errors(unwind, eh_frame):
    """Checks that every function whose compact unwind entry defers to DWARF names the offset
    of a frame description entry, as the system unwinder reads it."""
    if len(unwind) < 28:
        return ["__unwind_info is truncated"]
    fdes = fde_offsets(eh_frame)
    try:
        broken = sum(1 for _, e in unwind_encodings(unwind)
                     if defers_to_dwarf(e) and e & 0xFFFFFF not in fdes)
    except (ValueError, struct.error) as e:
        return [str(e)]
    if broken:
        return [f"{broken} unwind entries point at no DWARF frame record in __eh_frame"]
    return []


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
    libraries, symtab, signature, sections, at = [], None, None, {}, 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, at)
        if cmd in (0xC, 0x80000018, 0x8000001F, 0x80000023):  # LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD)_DYLIB
            libraries.append(c_string(data, at + struct.unpack_from("<I", data, at + 8)[0]))
        elif cmd == 0x2:  # LC_SYMTAB
            symtab = struct.unpack_from("<IIII", data, at + 8)
        elif cmd == 0x19:  # LC_SEGMENT_64, its section headers after it
            for i in range(struct.unpack_from("<I", data, at + 64)[0]):
                header = at + 72 + 80 * i
                name = data[header:header + 16].rstrip(b"\0").decode("latin1")
                length, offset = struct.unpack_from("<QI", data, header + 40)
                sections[name] = data[offset:offset + length]
        elif cmd == 0x1D:  # LC_CODE_SIGNATURE
            signature = struct.unpack_from("<II", data, at + 8)
        at += size
    extra = [lib for lib in libraries if not any(re.fullmatch(a, lib) for a in MACOS_LIBRARIES)]
    if extra:
        errors.append(f"links {', '.join(extra)} beyond libSystem and libc++")
    if not any(lib.startswith("/usr/lib/libSystem") for lib in libraries):
        errors.append("does not link libSystem")
    if signature is None:
        errors.append("is not signed")
    else:
        errors += signature_errors(data, *signature)
    if "__unwind_info" in sections:
        errors += unwind_errors(sections["__unwind_info"], sections.get("__eh_frame", b""))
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
