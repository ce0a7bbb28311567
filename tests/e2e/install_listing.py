#!/usr/bin/env python3
"""Listings of a Wine prefix and their comparison, for install_uninstall.sh.

A snapshot folder holds files.txt (find over drive_c: path, type, size, mtime, link
target) and the registry branches saved by install_helper.exe (Wine's text format):
software.reg (HKLM\\SOFTWARE), hkcu.reg (HKCU), system.reg (HKLM\\SYSTEM, read only for
the scheduled deletions).

  install_listing.py installed BEFORE AFTER INSTALL_DIR GROUP_DIR INSTALL_PATH
      What the installer added, against what it must add: the install folder (its
      contents are checked elsewhere, against the build), the saver file in
      windows/SYSTEM, the Start-menu group and its three shortcuts, "InstallPath" (the
      Windows path INSTALL_PATH) and the entry in the list of installed programs with its
      values. Nothing else may appear, change or go.
  install_listing.py clean BEFORE AFTER INSTALL_DIR GROUP_DIR
      After the uninstall: every difference from BEFORE must be one of the allowances
      below; each allowance and what it covered is printed. The saver's "Settings" key
      must be there.
  install_listing.py pending SNAPSHOT
      Prints the files scheduled for deletion at the next restart (one per line).
Paths are relative to drive_c with "/"; registry keys relative to the branch.
"""
import re
import sys

PRODUCT_KEY = "Tarnhollow\\Wavory"
SETTINGS_KEY = PRODUCT_KEY + "\\Settings"
PROGRAMS_LIST_KEY = "Microsoft\\Windows\\CurrentVersion\\Uninstall\\Wavory"
SAVER_FOLDER = "windows/SYSTEM"
SAVER_FILE = SAVER_FOLDER + "/Wavory.scr"
WINE_NETWORK_CARDS = "Microsoft\\Windows NT\\CurrentVersion\\NetworkCards"
SHORTCUTS = ("Wavory Help.lnk", "Make Wavory the Screen Saver.lnk", "Uninstall.lnk")
SETTINGS_VALUES = 16


def read_files(snapshot):
    entries = {}
    with open(f"{snapshot}/files.txt", encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            path, kind, size, mtime, target = line.rstrip("\n").split("\t")
            entries[path] = (kind, size, mtime, target)
    return entries


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "0": "\0"}.get(m.group(1), m.group(1)), text)


def read_registry(path):
    """Wine's registry text: {key: {value name: data}}; strings decoded, others raw."""
    keys = {}
    current = None
    pending = ""
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    for raw in lines:
        # Long values go on over indented lines ending in a backslash.
        line = pending + (raw.lstrip() if pending else raw)
        if line.endswith("\\") and current is not None and not line.startswith("["):
            pending = line[:-1]
            continue
        pending = ""
        if line.startswith("["):
            end = line.rindex("]")
            current = unescape(line[1:end])
            keys[current] = {}
        elif current is None or line.startswith("#") or not line.strip():
            continue
        else:
            if line.startswith("@="):
                name, data = "@", line[2:]
            else:
                m = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)$', line)
                if not m:
                    raise SystemExit(f"install_listing: cannot read registry line: {line!r}")
                name, data = unescape(m.group(1)), m.group(2)
            if data.startswith('"') and data.endswith('"'):
                data = unescape(data[1:-1])
            keys[current][name] = data
    # Keys that hold only subkeys are not written out: they exist as their paths' parts.
    for key in list(keys):
        parts = key.split("\\")
        for n in range(1, len(parts)):
            keys.setdefault("\\".join(parts[:n]), {})
    return keys


def file_differences(before, after):
    """(change, path, detail): '+' added, '-' removed, '~' changed. Folders are compared
    by existence only: their times change whenever an entry comes or goes."""
    out = []
    for path in sorted(set(before) | set(after)):
        b, a = before.get(path), after.get(path)
        if b is None:
            out.append(("+", path, a[0]))
        elif a is None:
            out.append(("-", path, b[0]))
        elif b[0] != a[0] or (a[0] != "d" and b != a):
            out.append(("~", path, f"{b} -> {a}"))
    return out


def registry_differences(before, after, branch):
    out = []
    for key in sorted(set(before) | set(after)):
        b, a = before.get(key), after.get(key)
        if b is None:
            out.append(("+", branch, key, None, None))
            for name in sorted(a):
                out.append(("+", branch, key, name, a[name]))
        elif a is None:
            out.append(("-", branch, key, None, None))
            for name in sorted(b):
                out.append(("-", branch, key, name, b[name]))
        else:
            for name in sorted(set(b) | set(a)):
                if name not in b:
                    out.append(("+", branch, key, name, a[name]))
                elif name not in a:
                    out.append(("-", branch, key, name, b[name]))
                elif b[name] != a[name]:
                    out.append(("~", branch, key, name, f"{b[name]!r} -> {a[name]!r}"))
    return out


def load(snapshot):
    return (read_files(snapshot), read_registry(f"{snapshot}/software.reg"),
            read_registry(f"{snapshot}/hkcu.reg"))


def all_differences(before_dir, after_dir):
    fb, sb, cb = load(before_dir)
    fa, sa, ca = load(after_dir)
    files = file_differences(fb, fa)
    registry = (registry_differences(sb, sa, "HKLM\\SOFTWARE") +
                registry_differences(cb, ca, "HKCU"))
    return files, registry, (fb, sb, cb), (fa, sa, ca)


def show_file(d):
    return f"file {d[0]} {d[1]} ({d[2]})"


def show_reg(d):
    change, branch, key, name, data = d
    if name is None:
        return f"reg  {change} {branch}\\{key}"
    return f"reg  {change} {branch}\\{key} [{name}] = {data!r}"


def under(path, folder):
    return path == folder or path.startswith(folder + "/")


def installed(before_dir, after_dir, install_dir, group_dir, install_path):
    files, registry, before, after = all_differences(before_dir, after_dir)
    problems = []
    for d in files:
        change, path, _ = d
        ok = change == "+" and (
            under(path, install_dir) or path == SAVER_FILE or
            (path == SAVER_FOLDER and SAVER_FOLDER not in before[0]) or
            path == group_dir or path in {f"{group_dir}/{s}" for s in SHORTCUTS})
        if not ok or not under(path, install_dir) or path == install_dir:
            print(("  " if ok else "  UNEXPECTED ") + show_file(d))
        if not ok:
            problems.append(show_file(d))
    added_in_folder = sum(1 for d in files if under(d[1], install_dir) and d[1] != install_dir)
    print(f"  file + {install_dir}/... ({added_in_folder} entries, checked against the build)")
    for required in [install_dir, SAVER_FILE, group_dir] + [f"{group_dir}/{s}" for s in SHORTCUTS]:
        if required not in after[0]:
            problems.append(f"missing: {required}")
    allowed_keys = {PRODUCT_KEY, PROGRAMS_LIST_KEY}
    for d in registry:
        change, branch, key, name, data = d
        # A later installation into another folder changes "InstallPath".
        ok = branch == "HKLM\\SOFTWARE" and (
            (change == "+" and key in (PROGRAMS_LIST_KEY, PRODUCT_KEY, "Tarnhollow") and name is None) or
            (change == "+" and key == PROGRAMS_LIST_KEY) or
            (change in "+~" and key == PRODUCT_KEY and name == "InstallPath"))
        print(("  " if ok else "  UNEXPECTED ") + show_reg(d))
        if not ok:
            problems.append(show_reg(d))
    expected = {
        PRODUCT_KEY: {"InstallPath": install_path},
        PROGRAMS_LIST_KEY: {
            "DisplayName": "Wavory Screen Saver",
            "UninstallString": f'"{install_path}\\uninstall.exe" Wavory',
            "InstallLocation": install_path,
            "DisplayIcon": f"{install_path}\\Wavory.scr",
            "Publisher": "Tarnhollow",
            "NoModify": "dword:00000001",
            "NoRepair": "dword:00000001",
        },
    }
    for key in allowed_keys:
        values = after[1].get(key)
        if values != expected[key]:
            problems.append(f"HKLM\\SOFTWARE\\{key} holds {values!r}, not {expected[key]!r}")
    for p in problems:
        print(f"install_listing: FAIL: {p}")
    return 1 if problems else 0


# Differences an uninstall may leave, each with its reason. A rule is (kind, test, why);
# kind is "file" or "reg". Kept tight: exact paths and names, never whole subtrees of
# Wine's own data.
def allowances(before, install_dir):
    saver_folder_new = SAVER_FOLDER not in before[0]
    return [
        ("file", lambda d: saver_folder_new and d[0] == "+" and d[1] == SAVER_FOLDER and d[2] == "d",
         "<Windows>\\SYSTEM is a standard folder of every Windows, missing from Wine's "
         "prefix: the installer creates it for the saver file, the uninstaller removes only "
         "the file"),
        ("file", lambda d: d[0] == "~" and d[1] == "windows/system.ini",
         "SYSTEM.INI [boot] SCRNSAVE.EXE, written by setsaver when the test made Wavory the "
         "screen saver: the user's choice, which the uninstaller does not undo (the line "
         "itself is checked by the script)"),
        ("reg", lambda d: d[1] == "HKLM\\SOFTWARE" and (
            (d[0] == "+" and d[2] in ("Tarnhollow", PRODUCT_KEY) and d[3] is None) or
            (d[0] in "+~" and d[2] == PRODUCT_KEY and d[3] == "InstallPath")),
         "the product key and its \"InstallPath\" (as the last installation wrote it): the "
         "uninstaller reads them and leaves them, like the saver's settings below them"),
        ("reg", lambda d: d[1] == "HKLM\\SOFTWARE" and d[2] == WINE_NETWORK_CARDS and d[3] is None,
         "Wine's own list of network adapters (an empty key in this prefix): Wine's "
         "services drop and write it on their own while the prefix runs; neither program "
         "writes under Microsoft\\Windows NT"),
        ("reg", lambda d: d[1] == "HKLM\\SOFTWARE" and d[0] == "+" and d[2] == SETTINGS_KEY,
         "the saver's \"Settings\", written when the saver ran: kept by the uninstaller"),
    ]


def clean(before_dir, after_dir, install_dir, group_dir):
    files, registry, before, after = all_differences(before_dir, after_dir)
    rules = allowances(before, install_dir)
    used = {i: [] for i in range(len(rules))}
    problems = []
    for kind, diffs, show in (("file", files, show_file), ("reg", registry, show_reg)):
        for d in diffs:
            for i, (rule_kind, test, _) in enumerate(rules):
                if rule_kind == kind and test(d):
                    used[i].append(show(d))
                    break
            else:
                problems.append(show(d))
    print("  differences between the prefix before installing and after uninstalling:")
    for i, (_, _, why) in enumerate(rules):
        if used[i]:
            print(f"  allowed: {why}:")
            for line in used[i]:
                print(f"      {line}")
    print("  allowed: folder times (folders are compared by existence)")
    settings = after[1].get(SETTINGS_KEY)
    if settings is None or len(settings) != SETTINGS_VALUES:
        problems.append(f"HKLM\\SOFTWARE\\{SETTINGS_KEY} should remain with {SETTINGS_VALUES} "
                        f"values: {settings!r}")
    for p in problems:
        print(f"install_listing: FAIL: not allowed: {p}")
    if not problems:
        print("  nothing else differs")
    return 1 if problems else 0


def pending(snapshot):
    system = read_registry(f"{snapshot}/system.reg")
    value = system.get("CurrentControlSet\\Control\\Session Manager", {}).get(
        "PendingFileRenameOperations")
    if value is None:
        return 0
    m = re.match(r"str\(7\):\"(.*)\"$", value)
    names = (unescape(m.group(1)) if m else value).split("\0")
    # Pairs of source and target; an empty target means: delete the source.
    for source, target in zip(names[0::2], names[1::2]):
        if source and not target:
            print(source)
    return 0


def main(argv):
    if len(argv) == 7 and argv[1] == "installed":
        return installed(*argv[2:])
    if len(argv) == 6 and argv[1] == "clean":
        return clean(*argv[2:])
    if len(argv) == 3 and argv[1] == "pending":
        return pending(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
