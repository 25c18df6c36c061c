#!/usr/bin/env python3
"""A model of the event engine's expression evaluator, written from the rules
of typed values and the operator-precedence reduction alone, run against the
engine through a driver program (tests/drivers/expression_driver.cpp).

It generates seeded random expressions (integer limits, NaN and infinity from
the power operator, strings with surrogates, every operator, chains of minus
signs, groups nested to the last level), writes their token bytes, evaluates
them itself and compares each typed result bit for bit with the engine's; it
also compares random pairs of values with every comparison code. A mismatch
prints the infix form and the token bytes.

    expr_model.py --driver PATH [--seed N] [--count N]
"""

import argparse
import ctypes
import ctypes.util
import random
import struct
import subprocess
import sys

INT_MIN = -(1 << 31)
INT_MAX = (1 << 31) - 1
LEVELS = 256

# The C library's pow and fmod: the rules name them, and their results are
# compared bit for bit.
_libm = ctypes.CDLL(ctypes.util.find_library("m") or "libm.so.6")
_libm.pow.restype = ctypes.c_double
_libm.pow.argtypes = [ctypes.c_double, ctypes.c_double]
_libm.fmod.restype = ctypes.c_double
_libm.fmod.argtypes = [ctypes.c_double, ctypes.c_double]

# --- values: ("i", int) | ("d", float) | ("s", tuple of UTF-16 code units) ---


def wrap32(n):
    n &= 0xFFFFFFFF
    return n - (1 << 32) if n & 0x80000000 else n


def double_bits(d):
    return struct.unpack("<Q", struct.pack("<d", d))[0]


def to_int(d):
    """A double made integer: truncated toward zero; NaN, an infinity or a
    value outside 32 bits gives the lowest integer."""
    if d != d or d in (float("inf"), float("-inf")):
        return INT_MIN
    t = int(d)
    if t < INT_MIN or t > INT_MAX:
        return INT_MIN
    return t


def as_double(v):
    return float(v[1]) if v[0] == "i" else v[1]


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def op_add(a, b):
    if a[0] == "s" or b[0] == "s":
        if a[0] == "s" and b[0] == "s":
            return ("s", a[1] + b[1])
        return a
    if a[0] == "i" and b[0] == "i":
        return ("i", wrap32(a[1] + b[1]))
    return ("d", as_double(a) + as_double(b))


def op_sub(a, b):
    if a[0] == "s" or b[0] == "s":
        return a
    if a[0] == "i" and b[0] == "i":
        return ("i", wrap32(a[1] - b[1]))
    return ("d", as_double(a) - as_double(b))


def op_mul(a, b):
    if a[0] == "s" or b[0] == "s":
        return a
    if a[0] == "i" and b[0] == "i":
        return ("i", wrap32(a[1] * b[1]))
    return ("d", as_double(a) * as_double(b))


def op_div(a, b):
    if a[0] == "s" or b[0] == "s":
        return a
    if a[0] == "i" and b[0] == "i":
        if b[1] == 0:
            return ("i", 0)
        return ("i", wrap32(trunc_div(a[1], b[1])))
    if as_double(b) == 0.0:
        return ("d", 0.0)
    return ("d", as_double(a) / as_double(b))


def op_mod(a, b):
    if a[0] == "s" or b[0] == "s":
        return a
    if a[0] == "i" and b[0] == "i":
        if b[1] == 0:
            return ("i", 0)
        r = abs(a[1]) % abs(b[1])
        return ("i", wrap32(-r if a[1] < 0 else r))
    if as_double(b) == 0.0:
        return ("d", 0.0)
    return ("d", _libm.fmod(as_double(a), as_double(b)))


def op_pow(a, b):
    x = 0.0 if a[0] == "s" else as_double(a)
    y = 0.0 if b[0] == "s" else as_double(b)
    return ("d", _libm.pow(x, y))


def bitwise(f):
    def apply(a, b):
        if a[0] == "s":
            return a
        if a[0] == "d":
            a = ("i", to_int(a[1]))
        if b[0] == "s":
            return a
        y = to_int(b[1]) if b[0] == "d" else b[1]
        return ("i", wrap32(f(a[1] & 0xFFFFFFFF, y & 0xFFFFFFFF)))
    return apply


OPERATORS = {
    2: ("+", op_add), 4: ("-", op_sub), 6: ("*", op_mul), 8: ("/", op_div), 10: ("%", op_mod),
    12: ("^", op_pow), 14: ("&", bitwise(lambda x, y: x & y)), 16: ("|", bitwise(lambda x, y: x | y)),
    18: ("xor", bitwise(lambda x, y: x ^ y)),
}


def negate(v):
    if v[0] == "i":
        return ("i", wrap32(-v[1]))
    if v[0] == "d":
        return ("d", struct.unpack("<d", struct.pack("<Q", double_bits(v[1]) ^ (1 << 63)))[0])
    return v


def compare(a, b, code):
    if (a[0] == "s") != (b[0] == "s"):
        return False
    if a[0] == "s":
        x, y = a[1], b[1]   # code units compare unsigned; a prefix is lower
    elif a[0] == "i" and b[0] == "i":
        x, y = a[1], b[1]
    else:
        x, y = as_double(a), as_double(b)
    return {0: lambda: x == y, 1: lambda: x != y, 2: lambda: x <= y, 3: lambda: x < y,
            4: lambda: x >= y, 5: lambda: x > y}.get(code, lambda: False)()


# --- tokens: (type, number, data) ---


def token_bytes(t):
    kind, number, data = t
    return struct.pack("<hhH", kind, number, 6 + len(data)) + data


def int_token(n):
    return (-1, 0, struct.pack("<i", n))


def double_token(d):
    return (-1, 23, struct.pack("<d", d))


def string_token(units):
    return (-1, 3, b"".join(struct.pack("<H", u) for u in units) + b"\0\0")


MINUS = (0, 4, b"")
OPEN = (0, 34, b"")
CLOSE = (0, 36, b"")
END = (0, 0, b"")  # written as the zero 32-bit end word


def stream_bytes(tokens):
    body = b"".join(token_bytes(t) for t in tokens if t is not END)
    return struct.pack("<h", 0) + body + b"\0\0\0\0"


# --- the evaluator, as the rules give it ---


class Overflow(Exception):
    pass


class Evaluator:
    def __init__(self, tokens):
        self.tokens = tokens + [END]
        self.at = 0
        self.values = [None] * LEVELS
        self.ops = [0] * LEVELS
        self.deepest = 0

    def head_operator(self):
        kind, number, _ = self.tokens[self.at]
        return number if kind == 0 and number in OPERATORS else 0

    def operand(self, level):
        if level >= LEVELS:
            raise Overflow()
        self.deepest = max(self.deepest, level)
        kind, number, data = self.tokens[self.at]
        if (kind, number) == (0, 4):
            self.at += 1
            self.operand(level)
            self.values[level] = negate(self.values[level])
        elif (kind, number) == (0, 34):
            self.at += 1
            self.values[level] = self.expression(level)
            # The caller steps over the closing token.
        elif (kind, number) == (-1, 0):
            self.values[level] = ("i", struct.unpack("<i", data)[0])
        elif (kind, number) == (-1, 23):
            self.values[level] = ("d", struct.unpack("<d", data)[0])
        elif (kind, number) == (-1, 3):
            units = struct.unpack("<%dH" % (len(data) // 2), data)
            self.values[level] = ("s", tuple(units[:units.index(0)]))
        else:
            raise ValueError("no operand %r" % (self.tokens[self.at],))

    def apply(self, level):
        self.values[level] = OPERATORS[self.ops[level]][1](self.values[level], self.values[level + 1])

    def expression(self, entry):
        self.ops[entry] = 0
        level = entry + 1
        self.operand(level)
        self.at += 1
        while True:
            h = self.head_operator()
            if h:
                if h > self.ops[level - 1]:
                    self.ops[level] = h
                    self.at += 1
                    level += 1
                    self.operand(level)
                    self.at += 1
                else:
                    level -= 1
                    self.apply(level)
                continue
            level -= 1
            while level > entry:
                self.apply(level)
                level -= 1
            return self.values[entry + 1]


def evaluate(tokens):
    e = Evaluator(list(tokens))
    value = e.expression(0)
    return value, e.deepest


# --- random expressions: (tokens, infix) ---


INT_CASES = [0, 1, -1, 2, 7, INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1, 0x10000, 65535, 255, 46341]
DOUBLE_CASES = [0.0, -0.0, 0.5, -0.5, 1.0, 2.5, -7.25, 1e308, -1e308, 5e-324, 2147483648.0, -2147483649.0,
                2147483647.9, 3.9, 1e10, 400.0, 0.1]


def random_int(r):
    pick = r.random()
    if pick < 0.4:
        return r.choice(INT_CASES)
    if pick < 0.8:
        return r.randint(-20, 20)
    return r.randint(INT_MIN, INT_MAX)


def random_double(r):
    pick = r.random()
    if pick < 0.5:
        return r.choice(DOUBLE_CASES)
    if pick < 0.8:
        return r.uniform(-100.0, 100.0)
    return struct.unpack("<d", struct.pack("<Q", r.getrandbits(63)))[0] * r.choice([1, -1])


def random_units(r):
    units = []
    for _ in range(r.randint(0, 5)):
        pick = r.random()
        if pick < 0.4:
            units.append(r.randint(0x20, 0x7E))
        elif pick < 0.6:
            units += [r.randint(0xD800, 0xDBFF), r.randint(0xDC00, 0xDFFF)]   # a pair
        elif pick < 0.75:
            units.append(r.randint(0xD800, 0xDFFF))                         # a lone surrogate
        else:
            units.append(r.randint(1, 0xFFFF))
    return units


def infix_units(units):
    return '"' + "".join(chr(u) if 0x20 <= u < 0x7F and u != 0x22 else "\\u%04x" % u for u in units) + '"'


def gen_operand(r, depth):
    pick = r.random()
    if depth > 0 and pick < 0.15:
        t, s = gen_operand(r, depth - 1)
        return [MINUS] + t, "-" + s
    if depth > 0 and pick < 0.35:
        t, s = gen_expression(r, depth - 1)
        return [OPEN] + t + [CLOSE], "(" + s + ")"
    pick = r.random()
    if pick < 0.5:
        n = random_int(r)
        return [int_token(n)], str(n)
    if pick < 0.8:
        d = random_double(r)
        return [double_token(d)], repr(d)
    units = random_units(r)
    return [string_token(units)], infix_units(units)


def gen_expression(r, depth):
    tokens, text = gen_operand(r, depth)
    for _ in range(r.randint(0, 4)):
        number = r.choice(list(OPERATORS))
        t, s = gen_operand(r, depth)
        tokens += [(0, number, b"")] + t
        text += " " + OPERATORS[number][0] + " " + s
    return tokens, text


def fixed_cases():
    """Hand-picked streams: powers that give NaN and the infinities, minus
    chains, and groups to the last level."""
    cases = []

    def infix(tokens, text):
        cases.append((tokens, text))

    pw = (0, 12, b"")
    infix([double_token(-8.0), pw, double_token(0.5)], "-8.0 ^ 0.5")
    infix([int_token(10), pw, int_token(400)], "10 ^ 400")
    infix([MINUS, int_token(10), pw, int_token(401)], "-10 ^ 401")
    infix([int_token(0), pw, MINUS, int_token(1)], "0 ^ -1")
    infix([OPEN, int_token(10), pw, int_token(400), CLOSE, (0, 4, b""), OPEN, int_token(10), pw, int_token(400), CLOSE],
          "(10 ^ 400) - (10 ^ 400)")
    infix([MINUS] * 7 + [int_token(INT_MIN)], "-------" + str(INT_MIN))
    infix([MINUS] * 6 + [double_token(-0.0)], "------ -0.0")
    for n in (253, 254):
        infix([OPEN] * n + [int_token(n)] + [CLOSE] * n, "(" * n + str(n) + ")" * n)
    # Pending operators take levels too: a rising chain, then groups on top.
    rising = []
    text = ""
    for number in (2, 4, 6, 8, 10, 12, 14, 16, 18):
        rising += [int_token(3), (0, number, b"")]
        text += "3 " + OPERATORS[number][0] + " "
    infix(rising + [OPEN] * 244 + [int_token(5)] + [CLOSE] * 244, text + "(" * 244 + "5" + ")" * 244)
    # Every operator between every pair of kinds.
    samples = [int_token(7), int_token(-3), int_token(0), double_token(2.5), double_token(0.0), string_token([0x61, 0xD83D, 0xDE00]),
               string_token([])]
    for number in OPERATORS:
        for a in samples:
            for b in samples:
                infix([a, (0, number, b""), b], "sample " + OPERATORS[number][0] + " sample")
    infix([int_token(INT_MIN), (0, 8, b""), MINUS, int_token(1)], "%d / -1" % INT_MIN)
    infix([int_token(INT_MIN), (0, 10, b""), MINUS, int_token(1)], "%d %% -1" % INT_MIN)
    return cases


def render(v):
    if v[0] == "i":
        return "I %d" % v[1]
    if v[0] == "d":
        return "D %016x" % double_bits(v[1])
    return "S " + ("".join("%04x" % u for u in v[1]) or "-")


def random_value(r):
    pick = r.random()
    if pick < 0.35:
        return ("i", random_int(r))
    if pick < 0.7:
        d = random_double(r)
        if r.random() < 0.1:
            d = r.choice([float("nan"), float("inf"), float("-inf")])
        return ("d", d)
    if r.random() < 0.3:
        return ("s", tuple(r.choice([[], [0x61], [0x61, 0x62], [0x61, 0x62, 0x63], [0xFFFF], [0xD800, 0xDC00]])))
    return ("s", tuple(random_units(r)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--seed", type=int, default=20261215)
    parser.add_argument("--count", type=int, default=3000)
    args = parser.parse_args()
    r = random.Random(args.seed)

    expressions = fixed_cases()
    while len(expressions) < args.count + len(fixed_cases()):
        tokens, text = gen_expression(r, r.randint(1, 6))
        expressions.append((tokens, text))
    requests, expected, shown = [], [], []
    for tokens, text in expressions:
        try:
            value, deepest = evaluate(tokens)
        except Overflow:
            continue   # the engine answers such streams with its overflow value; the reader refuses them
        data = stream_bytes(tokens)
        requests.append("E " + data.hex())
        expected.append(render(value))
        shown.append("expression %s\n  tokens %s\n  deepest level %d" % (text, data.hex(), deepest))
    codes = list(range(-1, 8))
    for _ in range(args.count):
        a, b = random_value(r), random_value(r)
        if r.random() < 0.2:
            b = a
        code = r.choice(codes)
        requests.append("C %d %s %s" % (code, render(a), render(b)))
        expected.append("B %d" % (1 if compare(a, b, code) else 0))
        shown.append("compare %s %s with code %d" % (render(a), render(b), code))

    run = subprocess.run([args.driver], input="\n".join(requests) + "\n", capture_output=True, text=True, check=False)
    if run.returncode != 0:
        print("the driver failed (%d): %s" % (run.returncode, run.stderr))
        return 1
    answers = run.stdout.splitlines()
    if len(answers) != len(requests):
        print("the driver answered %d of %d requests" % (len(answers), len(requests)))
        return 1
    failures = 0
    for want, got, what in zip(expected, answers, shown):
        if want != got:
            failures += 1
            if failures <= 20:
                print("MISMATCH %s\n  model  %s\n  engine %s" % (what, want, got))
    print("%d requests (seed %d): %d mismatches" % (len(requests), args.seed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
