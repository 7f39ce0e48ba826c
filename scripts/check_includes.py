#!/usr/bin/env python3
"""Lists the include cycles among the product's modules.

A module is a folder's name.h and name.cpp together (image/tga_file.h and
image/tga_file.cpp are the module image/tga_file); module A includes module B
when A's header or source includes B's header. The product's folders are
image/, shell/, tools/ and thumbnail/; an include names a header as the
compiler finds it, in the including file's own folder first, then in the
other product folders. Headers of no product folder (the system's, the
generated version.h, resources/resource.h) are left out.

Usage: check_includes.py [SOURCE_ROOT]   (the checkout's top; default: this
script's parent folder)

Prints every cycle, one module after the other, and exits 1 when there is
one; prints the module count and exits 0 when there is none; exits 2 when
an include names a header that two product folders hold.
"""

import os
import re
import sys

PRODUCT_FOLDERS = ("image", "shell", "tools", "thumbnail")
SOURCE_ENDINGS = (".h", ".cpp")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_modules(root):
    """Maps each module ("image/tga_file") to the files it is made of."""
    modules = {}
    for folder in PRODUCT_FOLDERS:
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            stem, ending = os.path.splitext(name)
            if ending in SOURCE_ENDINGS:
                modules.setdefault(folder + "/" + stem, []).append(os.path.join(path, name))
    return modules


def read_includes(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        return [m.group(1) for m in map(INCLUDE_LINE.match, source) if m]


def find_header(root, folder, header, problems):
    """The module whose header the include names, or None outside the product."""
    if os.path.isfile(os.path.join(root, folder, header)):
        return folder + "/" + os.path.splitext(header)[0]
    found = [f for f in PRODUCT_FOLDERS if f != folder and os.path.isfile(os.path.join(root, f, header))]
    if len(found) > 1:
        problems.append("%s/: \"%s\" is in %s" % (folder, header, " and ".join(found)))
    return found[0] + "/" + os.path.splitext(header)[0] if found else None


def read_graph(root):
    modules = read_modules(root)
    problems = []
    graph = {}
    for module, files in modules.items():
        folder = module.split("/")[0]
        targets = set()
        for path in files:
            for header in read_includes(path):
                target = find_header(root, folder, header, problems)
                if target and target != module:
                    targets.add(target)
        graph[module] = sorted(targets)
    return graph, problems


def find_components(graph):
    """The strongly connected components of more than one module (Tarjan's)."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    components = []
    counter = [0]

    def visit(module):
        index[module] = low[module] = counter[0]
        counter[0] += 1
        stack.append(module)
        on_stack.add(module)
        for target in graph.get(module, ()):
            if target not in index:
                visit(target)
                low[module] = min(low[module], low[target])
            elif target in on_stack:
                low[module] = min(low[module], index[target])
        if low[module] == index[module]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == module:
                    break
            if len(component) > 1:
                components.append(sorted(component))

    sys.setrecursionlimit(10000)
    for module in sorted(graph):
        if module not in index:
            visit(module)
    return sorted(components)


def find_cycles(graph, component):
    """For each module of component, one shortest cycle through it and the
    module after it, each cycle listed once."""
    members = set(component)
    cycles = []
    seen = set()
    for start in component:
        for first in graph[start]:
            if first not in members:
                continue
            # The shortest way back from first to start, inside the component.
            previous = {first: None}
            queue = [first]
            while queue and start not in previous:
                following = []
                for module in queue:
                    for target in graph[module]:
                        if target in members and target not in previous:
                            previous[target] = module
                            following.append(target)
                queue = following
            if start not in previous:
                continue
            way = []
            module = start
            while module is not None:
                way.append(module)
                module = previous[module]
            cycle = [start] + way[::-1][:-1]
            key = frozenset(zip(cycle, cycle[1:] + cycle[:1]))
            if key not in seen:
                seen.add(key)
                cycles.append(cycle)
    return cycles


def main(arguments):
    root = arguments[1] if len(arguments) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    graph, problems = read_graph(root)
    if not graph:
        print("check_includes: no product folder under %s" % root, file=sys.stderr)
        return 2
    for problem in problems:
        print("check_includes: ambiguous include, " + problem, file=sys.stderr)
    components = find_components(graph)
    for component in components:
        print("cycle among %d modules: %s" % (len(component), ", ".join(component)))
        for cycle in find_cycles(graph, component):
            print("  " + " -> ".join(cycle + cycle[:1]))
    if problems:
        return 2
    if components:
        return 1
    print("%d modules, no include cycle" % len(graph))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
