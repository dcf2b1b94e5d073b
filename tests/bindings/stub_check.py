# SPDX-License-Identifier: GPL-3.0-or-later
# Compares plugins/vestrel.pyi (parsed with ast, never imported) with the
# host objects: test_stub.cpp calls compare(stub_text, module, live), where
# `live` maps stub classes to the host object standing for each (a type, or
# for the emw_items_utils namespace the submodule itself); other stub classes
# are looked up in the module. Returns one line per difference.
import ast, collections.abc, decimal, inspect, types

def stub_classes(tree):
    classes, top = {}, {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            members = {}
            for item in node.body:
                if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)):
                    is_property = any(isinstance(d, ast.Name) and d.id == "property" for d in item.decorator_list)
                    members[item.name] = "attribute" if is_property else "method"
                elif isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
                    members[item.target.id] = "attribute"
                elif isinstance(item, ast.Assign):
                    for t in item.targets:
                        if isinstance(t, ast.Name):
                            members[t.id] = "attribute"
            bases = [ast.unparse(b).split("[")[0] for b in node.bases]
            classes[node.name] = (members, bases)
            top[node.name] = "class"
        elif isinstance(node, ast.FunctionDef):
            top[node.name] = "function"
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            top[node.target.id] = ast.unparse(node.annotation)
        elif isinstance(node, ast.Assign):
            for t in node.targets:
                if isinstance(t, ast.Name):
                    top[t.id] = "alias"
    return classes, top

BASES = {"Mapping": collections.abc.Mapping, "MutableMapping": collections.abc.MutableMapping,
         "Sequence": collections.abc.Sequence, "MutableSequence": collections.abc.MutableSequence,
         "Decimal": decimal.Decimal}

ARTICLE = {"method": "a method", "attribute": "an attribute"}

def kind_on_host(host, name):
    """ "method" or "attribute", as the stub would write it."""
    if isinstance(host, types.ModuleType):
        return "method" if callable(getattr(host, name)) else "attribute"
    raw = inspect.getattr_static(host, name)
    if isinstance(raw, (property, types.MemberDescriptorType, types.GetSetDescriptorType)):
        return "attribute"
    return "method" if callable(raw) else "attribute"

def public(names):
    return {n for n in names if not n.startswith("_")}

def compare(stub_text, module, live):
    problems = []
    classes, top = stub_classes(ast.parse(stub_text))
    # A class the test reaches no object of (one handed out only inside a
    # call, say) is the module's type of that name.
    live = dict(live)
    for name in classes:
        if name not in live and isinstance(getattr(module, name, None), type):
            live[name] = getattr(module, name)
    for name in sorted(classes):
        if name not in live:
            problems.append(f"stub class {name}: the test knows no host object for it")
    for name in sorted(live):
        if name not in classes:
            problems.append(f"host {name}: no class of that name in the stub")
    # The module: what the stub declares at the top, and the host module's
    # public names. Classes of the stub that stand for objects reached only
    # through others (config.config, its sections, ...) are not in it.
    for name, what in sorted(top.items()):
        if what == "alias":
            continue  # a typing alias, for the stub alone
        if what == "class":
            host = live.get(name)
            # Host types are in the module; helper classes (config.config,
            # its sections) and namespaces are reached through other objects.
            if isinstance(host, type) and host.__module__ == "vestrel" and getattr(module, name, None) is not host:
                problems.append(f"vestrel.{name}: not the type the host hands out, or missing")
        elif not hasattr(module, name):
            problems.append(f"vestrel.{name}: in the stub, not in the host module")
    for name in sorted(public(dir(module))):
        if name not in top:
            problems.append(f"vestrel.{name}: in the host module, not in the stub")
    # Each class, both ways.
    for cls in sorted(set(classes) & set(live)):
        members, bases = classes[cls]
        host = live[cls]
        inherited = set()
        for b in bases:
            if b in BASES:
                inherited |= set(dir(BASES[b]))
            elif b in classes:
                inherited |= set(classes[b][0])
        for name, kind in sorted(members.items()):
            if not hasattr(host, name):
                problems.append(f"{cls}.{name}: in the stub, not on the host")
            elif kind_on_host(host, name) != kind:
                problems.append(f"{cls}.{name}: {ARTICLE[kind]} in the stub, {ARTICLE[kind_on_host(host, name)]} on the host")
        for b in bases:
            for name in sorted(public(dir(BASES.get(b, object)))):
                if not hasattr(host, name):
                    problems.append(f"{cls}.{name}: promised by the stub's base {b}, not on the host")
        for name in sorted(public(dir(host)) - set(members) - inherited):
            problems.append(f"{cls}.{name}: on the host, not in the stub")
    return problems
