#!/usr/bin/env python3
"""Checks every #include line of the product against the layer table (cmake/layers.txt).

  include_layers_check.py [--root DIR]

Fails on an include of a folder that the including folder does not list, of a private folder
from outside it, of a system header outside the folder that owns it, and on a source file or
an included folder that the table does not know. The table itself must list lower layers only
and be closed: a layer lists every layer that its listed layers use.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".cpp", ".inc")


class Table:
    def __init__(self):
        self.uses = {}  # layer -> the set of layers it may include, itself not counted
        self.order = []  # bottom to top
        self.private = []
        self.system = {}  # header (lower case) -> folder
        self.consumers = set()


def read_table(path):
    table = Table()
    errors = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            kind, args = fields[0], fields[1:]
            where = f"{path}:{number}"
            if kind in ("library", "program") and args:
                layer, uses = args[0], args[1:]
                for used in uses:
                    if used not in table.uses:
                        errors.append(f"{where}: {layer} uses {used}, which is not a lower layer")
                for used in uses:
                    for below in table.uses.get(used, ()):
                        if below not in uses:
                            errors.append(f"{where}: {layer} uses {used} but does not list {below}")
                table.uses[layer] = set(uses)
                table.order.append(layer)
            elif kind == "private" and len(args) == 1:
                table.private.append(args[0])
            elif kind == "system" and len(args) == 2:
                table.system[args[0].lower()] = args[1]
            elif kind == "consumer" and len(args) == 1:
                table.consumers.add(args[0])
            else:
                errors.append(f"{where}: cannot read '{line.strip()}'")
    return table, errors


def inside(path, folder):
    return path == folder or path.startswith(folder + "/")


def layer_of(path, table):
    """The layer that a repository path (file or include) belongs to: the longest listed folder
    it lies in."""
    best = None
    for layer in table.uses:
        if inside(path, layer) and (best is None or len(layer) > len(best)):
            best = layer
    return best


def source_files(root, table):
    """Repository paths of the C++ sources outside build trees, hidden folders and consumers."""
    for top in sorted(os.listdir(root)):
        if top.startswith(".") or top == "build" or top in table.consumers:
            continue
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def check_file(root, path, table):
    errors = []
    layer = layer_of(path, table)
    if layer is None:
        return [f"{path}: its folder is not a layer of the table"]
    allowed = table.uses[layer] | {layer}
    folder = os.path.dirname(path)
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            where = f"{path}:{number}"
            kind, name = m.group(1), m.group(2)
            if kind == "<":
                owner = table.system.get(name.lower())
                if owner is not None and not inside(path, owner):
                    errors.append(f"{where}: <{name}> belongs to {owner}/ only")
                continue
            # A name without a folder is beside the including file.
            target = name if "/" in name else f"{folder}/{name}"
            target_layer = layer_of(target, table)
            if target_layer is None:
                errors.append(f'{where}: "{name}" is in no layer of the table')
                continue
            if target_layer not in allowed:
                errors.append(f'{where}: {layer}/ may not include "{name}" ({target_layer}/ is '
                              f"not among the layers it uses)")
            for private in table.private:
                if inside(target, private) and not inside(path, private):
                    errors.append(f'{where}: "{name}" is private to {private}/')
    return errors


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    args = parser.parse_args()

    table, errors = read_table(os.path.join(args.root, "cmake", "layers.txt"))
    files = 0
    for path in source_files(args.root, table):
        files += 1
        errors += check_file(args.root, path, table)
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} include(s) break the layering")
        return 1
    if files == 0:
        print("no source files found")
        return 1
    print(f"{files} files keep to the layers, bottom to top: {', '.join(table.order)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
