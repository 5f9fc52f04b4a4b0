#!/usr/bin/env python3
"""Checks the test server's layers from the #include lines of its sources.

    layers.py SRC_DIR

Every source lives in one folder of SRC_DIR, its layer, and includes the project's headers by
their folder ("model/Catalogue.h"). A file may include headers of its own layer and of the
layers that layer sees (LAYERS below), nothing above them; and no header and its .cpp, taken
as one unit, reach themselves again through what they include (an include circle). Prints
each breach on a line of its own and exits 1 when there is one.
"""

import pathlib
import re
import sys

# What each layer may include, bottom up: whole layers, or single headers of a layer it
# otherwise does not see.
LAYERS = {
    "base": {"base"},
    "model": {"base", "model"},
    "sql": {"base", "model", "sql"},
    "engine": {"base", "model", "sql", "engine"},
    # bytes <-> tokens: writes the model's results, never sees statements or their execution
    "wire": {"base", "model", "wire"},
    # the only layer that joins the wire to the engine
    "server": {"base", "model", "sql", "engine", "wire", "server"},
    # the SQL Browser shares the batch log with the sessions and nothing else
    "browser": {"base", "model", "browser", "server/BatchLog.h"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def unit(path):
    """A header and its .cpp as one unit: "model/Catalogue"."""
    return path.rsplit(".", 1)[0]


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    files = sorted(p.relative_to(root).as_posix() for p in root.rglob("*")
                   if p.suffix in (".h", ".cpp"))
    known = set(files)
    problems = []
    edges = {}  # unit -> {unit: (file, header)} for the units it includes
    count = 0
    for name in files:
        layer, _, rest = name.partition("/")
        if not rest or "/" in rest:
            problems.append(f"{name}: not in a layer's folder (one of {', '.join(LAYERS)})")
            continue
        if layer not in LAYERS:
            problems.append(f"{name}: '{layer}' is not a layer (one of {', '.join(LAYERS)})")
            continue
        allowed = LAYERS[layer]
        text = (root / name).read_text(encoding="utf-8")
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            count += 1
            where = f"{name}:{number}"
            if header not in known:
                problems.append(f"{where}: includes \"{header}\", which is no header of the "
                                "server named from its folder")
                continue
            target = header.partition("/")[0]
            if target not in allowed and header not in allowed:
                problems.append(f"{where}: includes {header}: {layer}/ does not see {target}/")
            if unit(header) != unit(name):
                edges.setdefault(unit(name), {}).setdefault(unit(header), (name, header))

    # Include circles between units: a depth-first walk that meets a unit still on its path.
    state = {}  # unit -> "open" while on the path, "done" after
    circles = []

    def walk(u, path):
        state[u] = "open"
        path.append(u)
        for v in sorted(edges.get(u, {})):
            if state.get(v) == "open":
                loop = path[path.index(v):] + [v]
                circles.append("; ".join(f"{edges[a][b][0]} includes {edges[a][b][1]}"
                                         for a, b in zip(loop, loop[1:])))
            elif v not in state:
                walk(v, path)
        path.pop()
        state[u] = "done"

    for u in sorted(edges):
        if u not in state:
            walk(u, [])
    problems += [f"include circle: {c}" for c in circles]

    for p in problems:
        print(p)
    if problems:
        return 1
    print(f"{len(files)} files, {count} includes: none upward, no circle")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
