#!/usr/bin/env python3
"""Shows that check-addon.py catches the faults a macOS addon can have, on the real file.

  test-check-addon.py ADDON.node      ADDON: the macOS arm64 build's addon

The addon cannot be loaded here, so the file check is its only test. Each case alters one
thing in a copy of the addon, as a wrong link or a later tool would, and expects the check to
name it; the untouched file must pass. Exits non-zero when a case is missed.
"""
import importlib.util
import os
import struct
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("check_addon", os.path.join(here, "check-addon.py"))
check_addon = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_addon)


def load_commands(data):
    ncmds = struct.unpack_from("<I", data, 16)[0]
    at = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, at)
        yield cmd, at
        at += size


def section(data, name):
    for cmd, at in load_commands(data):
        if cmd == 0x19:
            for i in range(struct.unpack_from("<I", data, at + 64)[0]):
                header = at + 72 + 80 * i
                if data[header:header + 16].rstrip(b"\0") == name:
                    return struct.unpack_from("<QI", data, header + 40)[::-1]  # offset, size
    raise LookupError(name)


def symbols(data):
    """(offset of the nlist entry, n_type, name) of every symbol."""
    for cmd, at in load_commands(data):
        if cmd == 0x2:
            symoff, nsyms, stroff, _ = struct.unpack_from("<IIII", data, at + 8)
            for i in range(nsyms):
                strx, ntype = struct.unpack_from("<IB", data, symoff + 16 * i)
                yield symoff + 16 * i, ntype, check_addon.c_string(data, stroff + strx), stroff + strx


def replace_name(data, ntype, old, new):
    for _, kind, name, at in symbols(data):
        if kind == ntype and name == old:
            data[at:at + len(new)] = new.encode()
            return
    raise LookupError(old)


def flip_code(data):
    offset, _ = section(data, b"__text")
    data[offset + 64] ^= 0xFF


def misplace_dwarf_unwind(data):
    # Moves the first entry that defers to DWARF off the start of its frame record, as a
    # linker that does not know __eh_frame leaves it.
    offset, size = section(data, b"__unwind_info")
    for at, encoding in check_addon.unwind_encodings(bytes(data[offset:offset + size])):
        if check_addon.defers_to_dwarf(encoding):
            struct.pack_into("<I", data, offset + at, encoding + 1)
            return
    raise LookupError("no unwind entry defers to DWARF")


def export_local(data):
    for at, ntype, _, _ in symbols(data):
        if ntype == 0x0E:  # defined in a section, not external
            data[at + 4] = 0x0F
            return
    raise LookupError("no local symbol")


def host_symbol(data):
    for _, ntype, name, _ in symbols(data):
        if ntype == 0x01 and name.startswith("_napi_"):  # undefined, external
            return replace_name(data, ntype, name, "_xapi_" + name[6:])
    raise LookupError("no Node-API symbol")


def other_library(data):
    at = data.index(b"/usr/lib/libSystem.B.dylib")
    data[at:at + 4] = b"/opt"


def other_cpu(data):
    struct.pack_into("<i", data, 4, 0x01000007)  # x86-64


CASES = [
    ("code changed after signing", flip_code, "code signature does not match"),
    ("unwind entry off its frame record", misplace_dwarf_unwind, "point at no DWARF frame record"),
    ("a symbol of the runtime exported", export_local, "exports more than the entry"),
    ("a C library symbol left to the host", host_symbol, "leaves non-Node-API symbols to the host"),
    ("entry missing",
     lambda d: replace_name(d, 0x0F, "_napi_register_module_v1", "_napi_register_mod_x"),
     "does not export napi_register_module_v1"),
    ("a library beyond libSystem", other_library, "links /opt/lib/libSystem.B.dylib beyond"),
    ("not arm64", other_cpu, "is not arm64"),
]


def main(path):
    with open(path, "rb") as f:
        original = f.read()
    failures = []
    errors, _ = check_addon.check("darwin-arm64", path)
    if errors:
        failures.append(f"the addon itself fails: {errors}")
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "addon.node")
        for name, alter, expected in CASES:
            data = bytearray(original)
            alter(data)
            with open(copy, "wb") as f:
                f.write(data)
            errors, _ = check_addon.check("darwin-arm64", copy)
            if not any(expected in e for e in errors):
                failures.append(f"{name}: expected '{expected}', got {errors}")
    for failure in failures:
        print(f"test-check-addon: {failure}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"test-check-addon: {len(CASES)} faults caught in copies of {path}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: test-check-addon.py ADDON.node")
    main(sys.argv[1])
