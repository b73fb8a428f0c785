#!/usr/bin/env python3
"""The include layering of app/ and store/, which the test suite runs (ctest -L layers):

    platform, settings  <  widgets  <  window  <  workbench  <  app/main.cpp
    files  <  support  <  engine  <  csv, sync  <  collection        (store/)

A file includes only headers of its own folder and of the folders below it, and names no
class or process-wide pointer defined above it (platform and settings stand side by side and
know nothing of each other). Inside workbench/ the units include one another in the order of
WORKBENCH_ORDER only, so one family reaches a family above it only through TDataModuleUi or a
small interface. Every include against that is named; the exit status is 1 when there is one.

    scripts/check-layers.py [ROOT]    check ROOT (default: this checkout)
    scripts/check-layers.py --self-test

In store/ every unit lies in one of those folders and includes only store headers of its own folder
and of the folders below it; csv and sync stand side by side. Which of codec, store, cloud and app may
include which is the build's business (each library links only those below it).

One process reads every file once: the check runs in well under a second on a busy machine.
"""
import os
import re
import sys
import tempfile

FOLDERS = ["platform", "settings", "widgets", "window", "workbench"]
RANK = {"platform": 0, "settings": 0, "widgets": 1, "window": 2, "workbench": 3, "top": 4}

# Lowest first. A name stands for its .h and .cpp; a name with its extension for that file alone.
WORKBENCH_ORDER = [
    "TDataModuleUi.h",  # the hub: forward-declares the families it owns, includes none of them
    "UiProgress", "UiDialogs", "Links", "NetBridge",
    "UiPages", "UiTags", "UiRecords", "UiCloud", "UiDatabases", "UiLinksLock", "UiSettings", "UiRecordMenu", "UiDrops",
    "StoreSinkAdapters", "WindowEvents",
    "TDataModuleUi.cpp",  # makes every family and joins their answers
    "Workbench",
    "ProgramStart",
]

STORE_FOLDERS = ["files", "support", "engine", "csv", "sync", "collection"]
STORE_RANK = {"files": 0, "support": 1, "engine": 2, "csv": 3, "sync": 3, "collection": 4}

INCLUDE = re.compile(r'^\s*#\s*include\s*"(app/[^"]*)"')
STORE_INCLUDE = re.compile(r'^\s*#\s*include\s*"(store/[^"]*)"')
INCLUDE_LINE = re.compile(r"^\s*#\s*include")
DEFINED = re.compile(r"^(?:class|struct) ([A-Za-z_][A-Za-z0-9_]*)(?: final)?(?: *:.*)? *\{")
EXTERN = re.compile(r"^extern [^;(]*[ *]([A-Za-z_][A-Za-z0-9_]*);")
LINE_COMMENT = re.compile(r"//.*$")
BLOCK_COMMENT = re.compile(r"/\*.*?\*/")
STRING = re.compile(r'"(?:[^"\\]|\\.)*"')
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def folder_of(rel):
    """The folder of a path below app/, "top" for app/ itself."""
    rest = rel[len("app/"):]
    return rest.split("/", 1)[0] if "/" in rest else "top"


def order_of(name):
    """Position of a workbench file in WORKBENCH_ORDER, or None when it is not there."""
    base = os.path.splitext(name)[0]
    for i, entry in enumerate(WORKBENCH_ORDER):
        if entry == name or entry == base:
            return i
    return None


def may_use(user, used):
    """True when a file of folder `user` may include or name what folder `used` holds."""
    return user == used or RANK[used] < RANK[user]


def words_of(lines):
    """The words of code without comments, string literals and include lines."""
    words = set()
    for line in lines:
        line = BLOCK_COMMENT.sub("", LINE_COMMENT.sub("", line))
        line = STRING.sub("", line)
        if INCLUDE_LINE.match(line):
            continue
        words.update(WORD.findall(line))
    return words


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().splitlines()


def check(root, out):
    app = os.path.join(root, "app")
    if not os.path.isdir(app):
        print(f"check-layers: no app/ in {root}", file=sys.stderr)
        return 2
    files = {}
    for folder, _, names in os.walk(app):
        for name in names:
            if name.endswith((".h", ".cpp")):
                path = os.path.join(folder, name)
                files[os.path.relpath(path, root).replace(os.sep, "/")] = read_lines(path)

    # Names defined in each folder: classes and structs of its headers, and its extern pointers.
    names = {folder: set() for folder in FOLDERS}
    for rel, lines in files.items():
        folder = folder_of(rel)
        if folder in names and rel.endswith(".h") and rel.count("/") == 2:
            for line in lines:
                m = DEFINED.match(line) or EXTERN.match(line)
                if m:
                    names[folder].add(m.group(1))

    failed = False

    def fault(text):
        nonlocal failed
        failed = True
        print(text, file=out)

    for rel in sorted(files):
        lines = files[rel]
        user = folder_of(rel)
        if user != "top" and user not in RANK:
            fault(f"{rel}: folder app/{user}/ is not one of the layers ({' '.join(FOLDERS)})")
            continue
        user_at = None
        if user == "workbench":
            user_at = order_of(os.path.basename(rel))
            if user_at is None:
                fault(f"{rel}: not in WORKBENCH_ORDER of scripts/check-layers.py; give it its place")
        own = os.path.splitext(os.path.basename(rel))[0] + ".h"
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            used = folder_of(target)
            if used == "top" or used not in RANK:
                fault(f"{rel}:{number}: includes {target}, which lies in no layer")
            elif not may_use(user, used):
                fault(f"{rel}:{number}: includes {target} ({used}/ is not below {user}/)")
            elif user == used == "workbench" and user_at is not None:
                base = os.path.basename(target)
                used_at = order_of(base)
                if base != own and (used_at is None or used_at >= user_at):
                    fault(f"{rel}:{number}: includes {target}, which is not below it in WORKBENCH_ORDER")

        # What a lower folder cannot include it must not name either (a forward declaration, a global).
        if user == "top":
            continue
        words = words_of(lines)
        for folder in FOLDERS:
            if may_use(user, folder):
                continue
            for name in sorted(words & names[folder]):
                fault(f"{rel}: names {name} of app/{folder}/ ({folder}/ is not below {user}/)")
    check_store(root, fault)
    return 1 if failed else 0

def store_folder_of(rel):
    """The folder of a path below store/, "top" for store/ itself."""
    rest = rel[len("store/"):]
    return rest.split("/", 1)[0] if "/" in rest else "top"


def check_store(root, fault):
    store = os.path.join(root, "store")
    if not os.path.isdir(store):
        fault(f"check-layers: no store/ in {root}")
        return
    for folder, _, names in os.walk(store):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            rel = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            user = store_folder_of(rel)
            if user not in STORE_RANK:
                fault(f"{rel}: lies in no folder of the store ({' '.join(STORE_FOLDERS)})")
                continue
            for number, line in enumerate(read_lines(os.path.join(folder, name)), 1):
                m = STORE_INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                used = store_folder_of(target)
                if used not in STORE_RANK:
                    fault(f"{rel}:{number}: includes {target}, which lies in no folder of the store")
                elif used != user and STORE_RANK[used] >= STORE_RANK[user]:
                    fault(f"{rel}:{number}: includes {target} ({used}/ is not below {user}/)")


# Each case: the files it adds to a small tree that passes, and whether the check must pass on it.
BASE_TREE = {
    "app/widgets/QvListView.h": "#pragma once\nclass QvListView {};\n",
    "app/window/TMainForm.h": '#pragma once\n#include "app/widgets/QvListView.h"\nclass TMainForm {\n};\n'
                              "extern TMainForm* MainForm;\n",
    "app/workbench/TDataModuleUi.h": "#pragma once\nclass UiPages;\nclass TDataModuleUi {\n};\n"
                                     "extern TDataModuleUi* DataModuleUi;\n",
    "app/workbench/UiPages.h": "#pragma once\nclass UiPages {\n};\n",
    "app/workbench/UiRecords.h": "#pragma once\nclass UiRecords {\n};\n",
    "app/workbench/UiRecords.cpp": '#include "app/workbench/UiRecords.h"\n#include "app/workbench/UiPages.h"\n'
                                   '#include "app/workbench/TDataModuleUi.h"\n',
    "app/main.cpp": '#include "app/workbench/TDataModuleUi.h"\n#include "app/window/TMainForm.h"\n',
    "store/files/SafePaths.h": "#pragma once\n",
    "store/support/DebugLog.h": "#pragma once\n",
    "store/engine/SqliteConnection.h": '#pragma once\n#include "store/support/DebugLog.h"\n',
    "store/csv/CsvRows.h": '#pragma once\n#include "store/engine/SqliteConnection.h"\n',
    "store/sync/SyncColumns.h": '#pragma once\n#include "store/files/SafePaths.h"\n',
    "store/collection/TDataModuleDb.h": '#pragma once\n#include "store/csv/CsvRows.h"\n#include "store/sync/SyncColumns.h"\n',
}

CASES = [
    ("clean", True, {}),
    ("comments-and-texts-name-anything", True,
     {"app/widgets/QvIcons.cpp": '// drawn for TMainForm\nconst char* kName = "DataModuleUi";\n'}),
    ("widgets-include-window", False, {"app/widgets/QvIcons.cpp": '#include "app/window/TMainForm.h"\n'}),
    ("window-includes-workbench", False, {"app/window/TMainForm.cpp": '#include "app/workbench/UiPages.h"\n'}),
    ("settings-include-platform", False,
     {"app/platform/IdleTime.h": "#pragma once\n",
      "app/settings/SettingsFile.cpp": '#include "app/platform/IdleTime.h"\n'}),
    ("window-names-a-family", False, {"app/window/TMainForm.cpp": "class UiPages;\nUiPages* pages;\n"}),
    ("widgets-use-the-window-pointer", False, {"app/widgets/QvIcons.cpp": "void f() { MainForm = nullptr; }\n"}),
    ("family-includes-one-above", False, {"app/workbench/UiPages.cpp": '#include "app/workbench/UiRecords.h"\n'}),
    ("hub-header-includes-a-family", False,
     {"app/workbench/TDataModuleUi.h": '#pragma once\n#include "app/workbench/UiPages.h"\n'}),
    ("hub-source-includes-every-family", True,
     {"app/workbench/TDataModuleUi.cpp": '#include "app/workbench/UiRecords.h"\n#include "app/workbench/UiPages.h"\n'}),
    ("unit-without-a-place", False, {"app/workbench/UiNew.cpp": '#include "app/workbench/TDataModuleUi.h"\n'}),
    ("folder-without-a-layer", False, {"app/extra/Thing.h": "#pragma once\n"}),
    ("include-of-the-top", False, {"app/workbench/UiPages.cpp": '#include "app/main.h"\n'}),
    ("store-unit-in-no-folder", False, {"store/Thing.cpp": '#include "store/support/DebugLog.h"\n'}),
    ("store-folder-unknown", False, {"store/extra/Thing.h": "#pragma once\n"}),
    ("engine-includes-csv", False, {"store/engine/BulkCache.cpp": '#include "store/csv/CsvRows.h"\n'}),
    ("csv-includes-sync", False, {"store/csv/CsvText.cpp": '#include "store/sync/SyncColumns.h"\n'}),
    ("files-include-support", False, {"store/files/SafePaths.cpp": '#include "store/support/DebugLog.h"\n'}),
    ("support-includes-the-collection", False,
     {"store/support/DebugLog.cpp": '#include "store/collection/TDataModuleDb.h"\n'}),
    ("store-include-of-no-folder", False, {"store/engine/BulkCache.cpp": '#include "store/Old.h"\n'}),
    ("collection-includes-every-folder", True,
     {"store/collection/TDataModuleDb.cpp": '#include "store/files/SafePaths.h"\n#include "store/engine/SqliteConnection.h"\n'
                                            '#include "store/support/DebugLog.h"\n'}),
]


class Collect:
    def __init__(self):
        self.lines = []

    def write(self, text):
        self.lines.append(text)


def self_test():
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        for name, expect_pass, extra in CASES:
            root = os.path.join(tmp, name)
            for folder in FOLDERS:
                os.makedirs(os.path.join(root, "app", folder))
            for folder in STORE_FOLDERS:
                os.makedirs(os.path.join(root, "store", folder))
            for rel, text in {**BASE_TREE, **extra}.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            out = Collect()
            passed = check(root, out) == 0
            if passed != expect_pass:
                failed = True
                print(f"self-test {name}: expected {'pass' if expect_pass else 'fail'}, "
                      f"got {'pass' if passed else 'fail'}")
                for line in "".join(out.lines).splitlines():
                    print(f"    {line}")
    return 1 if failed else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return check(root, sys.stdout)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
