#!/usr/bin/env python3
"""Embeds named binary resources into an executable.

  embed_resources.py --kind cpp -o out.cpp NAME=FILE ...   table for the POSIX backend
  embed_resources.py --kind rc  -o out.rc  NAME=FILE ...   RCDATA script for Windows
"""
import argparse
import os


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kind", choices=["cpp", "rc"], required=True)
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("pairs", nargs="+")
    args = ap.parse_args()
    pairs = [p.split("=", 1) for p in args.pairs]
    lines = []
    if args.kind == "rc":
        for name, path in pairs:
            lines.append(f'{name} RCDATA "{os.path.abspath(path).replace(chr(92), "/")}"')
    else:
        lines.append('#include "platform/resources.h"')
        lines.append("")
        lines.append("namespace {")
        for i, (name, path) in enumerate(pairs):
            data = open(path, "rb").read()
            body = ",".join(str(b) for b in data) or "0"
            lines.append(f"alignas(4) const unsigned char kBlob{i}[] = {{{body}}};")
        lines.append("}  // namespace")
        lines.append("")
        lines.append("const TEmbeddedResource kEmbeddedResources[] = {")
        for i, (name, path) in enumerate(pairs):
            size = os.path.getsize(path)
            lines.append(f'    {{"{name}", kBlob{i}, {size}u}},')
        lines.append("};")
        lines.append(f"const uint32_t kEmbeddedResourceCount = {len(pairs)};")
    text = "\n".join(lines) + "\n"
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    if not os.path.exists(args.output) or open(args.output).read() != text:
        with open(args.output, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
