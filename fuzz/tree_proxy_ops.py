# SPDX-License-Identifier: GPL-3.0-or-later
# Random list and dict operations on the playlist tree's proxies and on plain
# Python containers: both sides must end every step the same way (result or
# exception type, and the contents left behind). The input's bytes pick the
# operations and their arguments. Values that are converted on the way into
# the tree are converted first on the plain side (`conv`), as the tree does.
import collections.abc as abc
import vestrel


def plain_of(v):
    if isinstance(v, (str, bytes)):
        return v
    if isinstance(v, abc.Mapping):
        return {k: plain_of(v[k]) for k in v.keys()}
    if isinstance(v, (abc.Sequence, abc.Iterator)):
        return [plain_of(x) for x in v]
    return v


def same(v):
    return v


def empty(t):
    if isinstance(t, abc.MutableSequence):
        del t[:]
    else:
        t.clear()


class Emptying(abc.Mapping):
    def __init__(self, target, key="name", value="x"):
        self.t, self.k, self.v = target, key, value
    def keys(self):
        empty(self.t)
        return [self.k]
    def __getitem__(self, k):
        empty(self.t)
        return self.v
    def __iter__(self):
        empty(self.t)
        return iter([self.k])
    def __len__(self):
        return 1


class Filling(abc.Mapping):
    def __init__(self, target):
        self.t = target
    def keys(self):
        self.t["k"] = "set while converting"
        return ["name"]
    def __getitem__(self, k):
        return "v"
    def __iter__(self):
        return iter(self.keys())
    def __len__(self):
        return 1


class EmptyingSeq(abc.Sequence):
    def __init__(self, target):
        self.t = target
    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        empty(self.t)
        return {"name": "x"}
    def __len__(self):
        return 2


class Lazy(list):
    # A list subclass with its own __iter__ (Python's list reads it item by
    # item), which shrinks or grows the list it is read for halfway.
    def __init__(self, target, n, grow):
        super().__init__()
        self.t, self.n, self.grow = target, n, grow
    def __iter__(self):
        yield {"name": "lazy%d" % self.n}
        if self.grow:
            self.t.extend({"name": "more"} for _ in range(self.n % 4))
        else:
            del self.t[self.n % 3:]
        yield self.n


class Index:
    def __init__(self, target, n):
        self.t, self.n = target, n
    def __index__(self):
        empty(self.t)
        return self.n


def shape(v):
    if v is None or type(v) in (int, str, dict, list, tuple, vestrel.TreeDict, vestrel.TreeList):
        return vestrel.to_plain(v)
    return type(v).__name__


class Bytes:
    def __init__(self, data):
        self.data, self.pos = data, 0
    def __call__(self):
        if self.pos >= len(self.data):
            raise EOFError
        self.pos += 1
        return self.data[self.pos - 1]
    def signed(self):
        return self() - 128 if self.pos < len(self.data) else 0


KEYS = ["name", "url", "k", "a", "_channels", "b"]


def value_maker(b, searched=False):
    # A function of (c, d, conv) giving an argument, picked by the byte b.
    # A value searched for (in, index, ==) is compared, never stored: a
    # generator stays one, not iterated by either side.
    n = b >> 4
    kind = b & 15
    if kind == 0:
        return lambda c, d, conv: "s%d" % n
    if kind == 1:
        return lambda c, d, conv: n
    if kind == 2:
        return lambda c, d, conv: None
    if kind == 3:
        return lambda c, d, conv: conv({"name": "n%d" % n})
    if kind == 4:
        return lambda c, d, conv: conv(["a", n, {"b": None}])
    if kind == 5:
        return lambda c, d, conv: conv(Emptying(c, "name", "ch%d" % n))
    if kind == 6:
        return lambda c, d, conv: conv(Emptying(d))
    if kind == 7:
        return lambda c, d, conv: conv(Filling(d))
    if kind == 8:
        return lambda c, d, conv: conv(EmptyingSeq(c))
    if kind == 9:
        def gen(c, d, conv):
            def g():
                del c[n % 3:]
                yield {"name": "g"}
                yield n
            return g() if searched else conv(g())
        return gen
    if kind == 10:
        # An element already in the list: the same node in two places.
        return lambda c, d, conv: c[n % len(c)] if len(c) else None
    if kind == 11:
        return lambda c, d, conv: d.get(KEYS[n % len(KEYS)])
    if kind in (12, 13):
        return lambda c, d, conv: conv(Lazy(c, n, kind == 13))
    return lambda c, d, conv: "t%d" % kind


def sort_key(c, mode):
    def plain_key(x):
        return repr(vestrel.to_plain(x))
    if mode == 0:
        return plain_key
    if mode == 1:
        return lambda x: (c.clear(), plain_key(x))[1]
    if mode == 2:
        return lambda x: (c.append({"name": "late"}), plain_key(x))[1]
    if mode == 4:
        # None and texts do not compare: the sort fails halfway.
        return lambda x: None if len(plain_key(x)) % 4 == 0 else plain_key(x)
    if mode == 5:
        # Changed and changed back: still a change.
        return lambda x: (c.append(None), c.pop(), plain_key(x))[2]
    def failing(x):
        if len(c) % 3 == 0:
            raise KeyError("boom")
        c.append(None)
        return plain_key(x)
    return failing


def make_op(take):
    op = take() % 34
    b1, b2, b3 = take(), take(), take()
    i, j, s = b1 - 128, b2 - 128, (b3 % 7) - 3
    # A generator is an iterable to take items from (the extended slice
    # below), not an item: the tree refuses to store one.
    it = value_maker(b2)
    v = value_maker(b2 if b2 & 15 != 9 else 3)
    q = value_maker(b2, searched=True)
    # The second value of a pair of arguments runs no code and reads no state: the plain side
    # converts both before the call, the tree one after the other as it stores.
    w = value_maker(b3 if b3 & 15 not in (5, 6, 7, 8, 9, 10, 11, 12, 13) else 3)
    k = KEYS[b1 % len(KEYS)]
    ops = [
        lambda c, d, conv: c.append(v(c, d, conv)),
        lambda c, d, conv: c.insert(i, v(c, d, conv)),
        lambda c, d, conv: c.extend([v(c, d, conv), w(c, d, conv)]),
        lambda c, d, conv: c.__setitem__(i, v(c, d, conv)),
        lambda c, d, conv: c[i],
        lambda c, d, conv: c.__delitem__(i),
        lambda c, d, conv: c.pop(i),
        lambda c, d, conv: c.remove(q(c, d, conv)),
        lambda c, d, conv: c.index(q(c, d, conv)),
        lambda c, d, conv: c.count(q(c, d, conv)),
        lambda c, d, conv: q(c, d, conv) in c,
        # Values made one by one: the tree converts each place of a repeated one.
        lambda c, d, conv: c.__setitem__(slice(i, j), [v(c, d, conv) for _ in range(1 + b3 % 2)]),
        # A plain slice takes the iterable as it is: Python's list reads it
        # in its own order. An extended one gets it read first, the order of
        # Python from 3.12.5 on (3.11 writes past a list that the reading
        # shrank, so it cannot be asked).
        lambda c, d, conv: c.__setitem__(slice(i, j, s or None), it(c, d, same if s in (0, 1) else conv)),
        lambda c, d, conv: c[i:j:s or None],
        lambda c, d, conv: c.__delitem__(slice(i, j, s or None)),
        lambda c, d, conv: c.sort(key=sort_key(c, b1 % 6), reverse=bool(b2 & 1)),
        lambda c, d, conv: c.reverse(),
        lambda c, d, conv: c.clear() if b1 % 8 == 0 else len(c),
        # extend and += read any iterable as Python's list does, in every version.
        lambda c, d, conv: c.__iadd__([v(c, d, conv)] if b3 & 1 else it(c, d, same)) and None,
        lambda c, d, conv: c[Index(c, i)],
        lambda c, d, conv: c == q(c, d, conv),
        lambda c, d, conv: d.__setitem__(k, v(c, d, conv)),
        lambda c, d, conv: d[k],
        lambda c, d, conv: d.__delitem__(k),
        lambda c, d, conv: d.get(k, b2),
        lambda c, d, conv: d.pop(k, Emptying(d)) if b2 & 1 else d.pop(k),
        lambda c, d, conv: d.setdefault(k, w(c, d, conv)),  # (a present key leaves the default unread)
        lambda c, d, conv: d.update(Emptying(d, k, w(c, d, conv))),
        lambda c, d, conv: d.update([(k, v(c, d, conv)), ("b", w(c, d, conv))]),
        lambda c, d, conv: d.popitem() if b1 & 1 else list(d.items()),
        lambda c, d, conv: d == q(c, d, conv),
        lambda c, d, conv: (k in d, len(d), list(d), list(d.values())),
        lambda c, d, conv: d.clear() if b1 % 8 == 0 else d.copy(),
        lambda c, d, conv: c.extend(c[i:j]),
    ]
    return op, ops[op]


def outcome(run, c, d, conv):
    try:
        result = ("returned", shape(run(c, d, conv)))
    except Exception as e:
        result = ("raised", type(e).__name__)
    return repr((result, vestrel.to_plain(c), vestrel.to_plain(d)))


def fuzz_one(data, tree, plain):
    take = Bytes(data)
    pc, pd = plain["_channels"], plain["level"]
    tc, td = tree.setdefault("_channels", []), tree["level"]
    done = []
    for _ in range(64):
        try:
            op, run = make_op(take)
        except EOFError:
            return
        p = outcome(run, pc, pd, plain_of)
        t = outcome(run, tc, td, same)
        done.append(op)
        if p != t:
            raise AssertionError("operations %r: the tree ended %s, plain Python %s" % (done, t, p))
