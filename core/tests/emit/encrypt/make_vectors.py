#!/usr/bin/env python3
"""Known-answer vectors for the AES-256 (revision 6) key material, computed by a separate
implementation of ISO 32000-2 Algorithms 2.B, 8, 9 and 10 on the 'cryptography' package.

The random source of the tests hands out bytes 0, 1, 2, ... (mod 256) in draw order: file key
(32), user salts (8 + 8), owner salts (8 + 8), Perms filler (4), identifier (16).

Run: /usr/bin/python3 make_vectors.py   (prints the C++ constants the tests hold)
"""
import hashlib

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def aes_cbc(key, iv, data):
    e = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return e.update(data) + e.finalize()


def hash_2b(password, salt, udata):
    k = hashlib.sha256(password + salt + udata).digest()
    i = 0
    while True:
        k1 = (password + k + udata) * 64
        e = aes_cbc(k[:16], k[16:32], k1)
        k = [hashlib.sha256, hashlib.sha384, hashlib.sha512][sum(e[:16]) % 3](e).digest()
        i += 1
        if i >= 64 and e[-1] <= i - 32:
            return k[:32]


class Counting:
    def __init__(self):
        self.n = 0

    def take(self, count):
        out = bytes((self.n + i) % 256 for i in range(count))
        self.n += count
        return out


def material(user, owner, p):
    r = Counting()
    file_key = r.take(32)
    us = r.take(16)
    u = hash_2b(user, us[:8], b"") + us
    ue = aes_cbc(hash_2b(user, us[8:], b""), bytes(16), file_key)
    os_ = r.take(16)
    o = hash_2b(owner, os_[:8], u) + os_
    oe = aes_cbc(hash_2b(owner, os_[8:], u), bytes(16), file_key)
    block = (p & 0xFFFFFFFF).to_bytes(4, "little") + b"\xff" * 4 + b"Tadb" + r.take(4)
    perms = aes_cbc(file_key, bytes(16), block)
    ident = r.take(16)
    return dict(file_key=file_key, u=u, ue=ue, o=o, oe=oe, perms=perms, id=ident)


def show(name, b):
    print(f'    "{b.hex().upper()}",  // {name}')


print("hash_2b:")
show('"user", salt 00..07, no udata', hash_2b(b"user", bytes(range(8)), b""))
long_pw = ("\u00e9" * 63 + "x").encode()  # 127 bytes
show("127-byte password, salt F8..FF, udata 48 x 0xAB", hash_2b(long_pw, bytes(range(0xF8, 0x100)), b"\xab" * 48))
print("material (user, owner, print + copy; bit 10 is always set):")
for k, v in material(b"user", b"owner", 0xFFFFF0C0 | 512 | 4 | 16).items():
    show(k, v)
