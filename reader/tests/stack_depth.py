"""Deepest stack of each public function of a translation unit, from the
call graph that gcc -fcallgraph-info=su writes: the sum of the frames on
the costliest path of calls. A call to a function outside the unit (the C
library's memcpy and memset) counts as 0 bytes. Fails on recursion.

usage: stack_depth.py FILE.ci"""
import re
import sys

nodes, edges = {}, {}
for line in open(sys.argv[1]):
    node = re.match(r'node: \{ title: "([^"]*)" label: "[^"]*\\n(\d+) bytes', line)
    if node:
        nodes[node.group(1)] = int(node.group(2))
    edge = re.match(r'edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"', line)
    if edge:
        edges.setdefault(edge.group(1), set()).add(edge.group(2))


def depth(name, path=()):
    if name in path:
        sys.exit("recursion through " + name)
    callees = edges.get(name, ())
    return nodes.get(name, 0) + max((depth(c, path + (name,)) for c in callees), default=0)


for name in sorted(nodes):
    short = name.split(":")[-1]
    if short.startswith("oem_"):
        print(f"{short} {depth(name)}")
