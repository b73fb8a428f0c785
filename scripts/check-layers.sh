#!/usr/bin/env bash
# The include layering of app/, which the test suite runs (ctest -L layers):
#   platform, settings  <  widgets  <  window  <  workbench  <  app/main.cpp
# A file includes only headers of its own folder and of the folders below it, and names no
# class or process-wide pointer defined above it (platform and settings stand side by side and
# know nothing of each other). Inside workbench/ the units include one another in the order of
# WORKBENCH_ORDER only, so one family reaches a family above it only through TDataModuleUi or a
# small interface. Every include against that is named; the exit status is 1 when there is one.
#
#   scripts/check-layers.sh [ROOT]    check ROOT (default: this checkout)
#   scripts/check-layers.sh --self-test
set -uo pipefail

FOLDERS=(platform settings widgets window workbench)
declare -A RANK=([platform]=0 [settings]=0 [widgets]=1 [window]=2 [workbench]=3 [top]=4)

# Lowest first. A name stands for its .h and .cpp; a name with its extension for that file alone.
WORKBENCH_ORDER=(
    TDataModuleUi.h  # the hub: forward-declares the families it owns, includes none of them
    UiProgress UiDialogs Links NetBridge
    UiPages UiTags UiRecords UiCloud UiDatabases UiLinksLock UiSettings UiRecordMenu UiDrops
    StoreSinkAdapters WindowEvents
    TDataModuleUi.cpp  # makes every family and joins their answers
    Workbench
)

# The folder of a path below app/, "top" for app/ itself.
folder_of() {
    local rel="${1#app/}"
    case "$rel" in
        */*) echo "${rel%%/*}" ;;
        *) echo top ;;
    esac
}

# Position of a workbench file in WORKBENCH_ORDER, or nothing when it is not there.
order_of() {
    local file="$1" base="${1%.*}" i
    for i in "${!WORKBENCH_ORDER[@]}"; do
        if [ "${WORKBENCH_ORDER[$i]}" = "$file" ] || [ "${WORKBENCH_ORDER[$i]}" = "$base" ]; then
            echo "$i"
            return
        fi
    done
}

# True when a file of folder $1 may include or name what folder $2 holds.
may_use() {
    [ "$1" = "$2" ] || ((RANK[$2] < RANK[$1]))
}

# Code without comments, string literals and include lines, one word a line.
words_of() {
    sed -e 's#//.*$##' -e 's#/\*.*\*/##g' -e 's#"\([^"\\]\|\\.\)*"##g' -e '/^[[:space:]]*#[[:space:]]*include/d' "$1" |
        grep -o '[A-Za-z_][A-Za-z0-9_]*' | sort -u
}

check() {
    local root="$1" failed=0
    cd "$root" || return 2
    [ -d app ] || { echo "check-layers: no app/ in $root" >&2; return 2; }
    mapfile -t files < <(find app -name '*.h' -o -name '*.cpp' | sort)

    # Names defined in each folder: classes and structs of its headers, and its extern pointers.
    declare -A NAMES=()
    local folder header
    for folder in "${FOLDERS[@]}"; do
        [ -d "app/$folder" ] || continue
        NAMES[$folder]="$(
            for header in app/"$folder"/*.h; do
                [ -f "$header" ] || continue
                sed -n -e 's/^\(class\|struct\) \([A-Za-z_][A-Za-z0-9_]*\)\( final\)\?\( *:.*\)\? *{.*$/\2/p' \
                    -e 's/^extern [^;(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\);.*$/\1/p' "$header"
            done | sort -u
        )"
    done

    local file from line number target to base own from_at to_at name
    for file in "${files[@]}"; do
        from="$(folder_of "$file")"
        if [ "$from" != top ] && [ -z "${RANK[$from]+x}" ]; then
            echo "$file: folder app/$from/ is not one of the layers (${FOLDERS[*]})"
            failed=1
            continue
        fi
        from_at=""
        if [ "$from" = workbench ]; then
            from_at="$(order_of "$(basename "$file")")"
            if [ -z "$from_at" ]; then
                echo "$file: not in WORKBENCH_ORDER of scripts/check-layers.sh; give it its place"
                failed=1
            fi
        fi
        while IFS=: read -r number line; do
            target="$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(app\/[^"]*\)".*/\1/p' <<<"$line")"
            [ -n "$target" ] || continue
            to="$(folder_of "$target")"
            if [ "$to" = top ] || [ -z "${RANK[$to]+x}" ]; then
                echo "$file:$number: includes $target, which lies in no layer"
                failed=1
            elif ! may_use "$from" "$to"; then
                echo "$file:$number: includes $target ($to/ is not below $from/)"
                failed=1
            elif [ "$from" = workbench ] && [ "$to" = workbench ] && [ -n "$from_at" ]; then
                base="$(basename "$target")"
                own="$(basename "${file%.*}").h"
                to_at="$(order_of "$base")"
                if [ "$base" != "$own" ] && { [ -z "$to_at" ] || ((to_at >= from_at)); }; then
                    echo "$file:$number: includes $target, which is not below it in WORKBENCH_ORDER"
                    failed=1
                fi
            fi
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"app/' "$file")

        # What a lower folder cannot include it must not name either (a forward declaration, a global).
        [ "$from" = top ] && continue
        local words
        words="$(words_of "$file")"
        for folder in "${FOLDERS[@]}"; do
            may_use "$from" "$folder" && continue
            [ -n "${NAMES[$folder]:-}" ] || continue
            while read -r name; do
                [ -n "$name" ] && echo "$file: names $name of app/$folder/ ($folder/ is not below $from/)" && failed=1
            done < <(comm -12 <(echo "$words") <(echo "${NAMES[$folder]}"))
        done
    done
    return $failed
}

# Each case: a small tree, and whether the check must pass on it.
self_test() {
    local failed=0 tmp
    tmp="$(mktemp -d)"
    trap 'rm -rf "$tmp"' RETURN
    # case NAME EXPECT FILE=CONTENT...: EXPECT is pass or fail.
    run_case() {
        local name="$1" expect="$2" root="$tmp/$1" spec path
        shift 2
        mkdir -p "$root/app"/{platform,settings,widgets,window,workbench}
        # The tree every case starts from, which passes.
        printf '#pragma once\nclass QvListView {};\n' >"$root/app/widgets/QvListView.h"
        printf '#pragma once\n#include "app/widgets/QvListView.h"\nclass TMainForm {\n};\nextern TMainForm* MainForm;\n' \
            >"$root/app/window/TMainForm.h"
        printf '#pragma once\nclass UiPages;\nclass TDataModuleUi {\n};\nextern TDataModuleUi* DataModuleUi;\n' \
            >"$root/app/workbench/TDataModuleUi.h"
        printf '#pragma once\nclass UiPages {\n};\n' >"$root/app/workbench/UiPages.h"
        printf '#pragma once\nclass UiRecords {\n};\n' >"$root/app/workbench/UiRecords.h"
        printf '#include "app/workbench/UiRecords.h"\n#include "app/workbench/UiPages.h"\n#include "app/workbench/TDataModuleUi.h"\n' \
            >"$root/app/workbench/UiRecords.cpp"
        printf '#include "app/workbench/TDataModuleUi.h"\n#include "app/window/TMainForm.h"\n' >"$root/app/main.cpp"
        for spec in "$@"; do
            path="${spec%%=*}"
            mkdir -p "$(dirname "$root/$path")"
            printf '%b' "${spec#*=}" >"$root/$path"
        done
        local got=pass
        (check "$root" >"$root.out") || got=fail
        if [ "$got" != "$expect" ]; then
            echo "self-test $name: expected $expect, got $got"
            sed 's/^/    /' "$root.out"
            failed=1
        fi
    }
    run_case clean pass
    run_case comments-and-texts-name-anything pass \
        'app/widgets/QvIcons.cpp=// drawn for TMainForm\nconst char* kName = "DataModuleUi";\n'
    run_case widgets-include-window fail 'app/widgets/QvIcons.cpp=#include "app/window/TMainForm.h"\n'
    run_case window-includes-workbench fail 'app/window/TMainForm.cpp=#include "app/workbench/UiPages.h"\n'
    run_case settings-include-platform fail \
        'app/platform/IdleTime.h=#pragma once\n' 'app/settings/SettingsFile.cpp=#include "app/platform/IdleTime.h"\n'
    run_case window-names-a-family fail 'app/window/TMainForm.cpp=class UiPages;\nUiPages* pages;\n'
    run_case widgets-use-the-window-pointer fail 'app/widgets/QvIcons.cpp=void f() { MainForm = nullptr; }\n'
    run_case family-includes-one-above fail 'app/workbench/UiPages.cpp=#include "app/workbench/UiRecords.h"\n'
    run_case hub-header-includes-a-family fail \
        'app/workbench/TDataModuleUi.h=#pragma once\n#include "app/workbench/UiPages.h"\n'
    run_case hub-source-includes-every-family pass \
        'app/workbench/TDataModuleUi.cpp=#include "app/workbench/UiRecords.h"\n#include "app/workbench/UiPages.h"\n'
    run_case unit-without-a-place fail 'app/workbench/UiNew.cpp=#include "app/workbench/TDataModuleUi.h"\n'
    run_case folder-without-a-layer fail 'app/extra/Thing.h=#pragma once\n'
    run_case include-of-the-top fail 'app/workbench/UiPages.cpp=#include "app/main.h"\n'
    return $failed
}

if [ "${1:-}" = --self-test ]; then
    self_test
    exit $?
fi
check "${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
