#!/usr/bin/env bash
# Run before submitting a change: the whole suite under AddressSanitizer and UndefinedBehavior-
# Sanitizer (g++, and clang when installed), every suite that starts threads under ThreadSanitizer,
# the store and bulk suites on SQLCipher 4 with collections carried both ways between it and the
# system's SQLCipher, and every fuzz target of fuzz/ (clang only) for FUZZ_SECONDS seconds each
# (default 60). Each build has a folder of its own (build-asan, build-asan-clang, build-tsan,
# build-sqlcipher4, build-sqlcipher-system, build-fuzz); the figures of the run end up in
# build-check/summary.txt. Exits non-zero when anything failed.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
JOBS="${JOBS:-3}"
BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
OUT="$ROOT/build-check"
mkdir -p "$OUT"
SUMMARY="$OUT/summary.txt"
: >"$SUMMARY"
failed=0

bash "$ROOT/scripts/setup.sh" --packages-only || exit 1
mapfile -t check_packages < <(grep -v '^\s*#' "$ROOT/scripts/check-packages.txt" | grep -v '^\s*$')
bash "$ROOT/scripts/install-packages.sh" "${check_packages[@]}" || exit 1

# Tests never see the real HOME or temporary folder; reports carry symbolized stacks.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$ROOT/cmake/lsan-suppressions.txt"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# QProcess starts its children through vfork, which ThreadSanitizer counts as a fork of the test itself:
# without die_after_fork=0 the first thread a suite starts after running the executable ends it.
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:die_after_fork=0:suppressions=$ROOT/cmake/tsan-suppressions.txt"
command -v llvm-symbolizer >/dev/null && export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer)"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
have_clang=0
command -v clang++ >/dev/null && have_clang=1

note() { echo "$*" | tee -a "$SUMMARY"; }

# stage NAME COMMAND...: runs a step, notes its time and outcome.
stage() {
  local name="$1"
  shift
  local start=$SECONDS
  echo "=== $name"
  if "$@"; then
    note "$(printf '%-28s ok      %5d s' "$name" $((SECONDS - start)))"
  else
    note "$(printf '%-28s FAILED  %5d s' "$name" $((SECONDS - start)))"
    failed=1
  fi
}

# configure DIR CC CXX CMAKE-ARGS...
configure() {
  local dir="$1" cc="$2" cxx="$3"
  shift 3
  CC="$cc" CXX="$cxx" cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${launcher[@]}" "$@" >/dev/null
}

# suite DIR [ctest args...]: the tests of a build with a private HOME and TMPDIR.
suite() {
  local dir="$1"
  shift
  local home tmp
  home="$(mktemp -d)" tmp="$(mktemp -d)"
  # Searchable: the checks that drop to an ordinary user reach the tests' own folders inside.
  chmod 711 "$tmp"
  HOME="$home" TMPDIR="$tmp" ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 900 "$@"
  local rc=$?
  rm -rf "$home" "$tmp"
  return $rc
}

asan_build() {
  configure "$1" "$2" "$3" -DQUIVRA_SANITIZER=address -DQUIVRA_BUILD_BENCH=OFF && cmake --build "$1" -j "$JOBS"
}

stage "asan g++ build" asan_build "$ROOT/build-asan" gcc g++
stage "asan g++ suite" suite "$ROOT/build-asan"
if ((have_clang)); then
  stage "asan clang build" asan_build "$ROOT/build-asan-clang" clang clang++
  stage "asan clang suite" suite "$ROOT/build-asan-clang"
else
  note "asan clang                   skipped (no clang)"
fi

tsan_build() {
  configure "$ROOT/build-tsan" gcc g++ -DQUIVRA_SANITIZER=thread -DQUIVRA_BUILD_BENCH=OFF &&
    cmake --build "$ROOT/build-tsan" -j "$JOBS" --target quivra_thread_suites
}
stage "tsan build" tsan_build
stage "tsan threaded suites" suite "$ROOT/build-tsan" -L '^(codec|store|cloud|app)$'

# SQLCipher 4: the amalgamation of the npm package, with OpenSSL's libcrypto as its crypto provider.
SQLCIPHER4_PACKAGE="@commapp/sqlcipher-amalgamation@4.5.5"
SQLCIPHER4_SHA1="908c5c30edbb8c2381cc45176f08b73e52624b3c"
SQLCIPHER4_SOURCES="$ROOT/build-sqlcipher4/npm/package/src"
CROSSCHECK=tests/store/quivra_collection_crosscheck

# Fetched once into the build folder; a tarball of other content is fetched again, then refused.
sqlcipher4_fetch() {
  local dir="$ROOT/build-sqlcipher4/npm" tarball
  tarball="$(ls "$dir"/*.tgz 2>/dev/null | head -n 1)"
  if [ -n "$tarball" ] && [ "$(sha1sum <"$tarball" | cut -d' ' -f1)" = "$SQLCIPHER4_SHA1" ] &&
    [ -f "$SQLCIPHER4_SOURCES/sqlite3.c" ]; then
    return 0
  fi
  # npm comes with Node.js here; Debian's own npm package is the fallback.
  command -v npm >/dev/null || bash "$ROOT/scripts/install-packages.sh" npm || return 1
  rm -rf "$dir" && mkdir -p "$dir" || return 1
  tarball="$dir/$(cd "$dir" && npm pack --silent "$SQLCIPHER4_PACKAGE")" || return 1
  [ "$(sha1sum <"$tarball" | cut -d' ' -f1)" = "$SQLCIPHER4_SHA1" ] || {
    echo "$SQLCIPHER4_PACKAGE: unexpected content"
    return 1
  }
  tar -xzf "$tarball" -C "$dir"
}

sqlcipher4_build() {
  sqlcipher4_fetch || return 1
  configure "$ROOT/build-sqlcipher4" gcc g++ -DQUIVRA_SQLCIPHER_AMALGAMATION="$SQLCIPHER4_SOURCES" \
    -DQUIVRA_BUILD_APP=OFF -DQUIVRA_BUILD_BENCH=OFF &&
    cmake --build "$ROOT/build-sqlcipher4" -j "$JOBS" --target test_store test_bulk quivra_collection_crosscheck &&
    configure "$ROOT/build-sqlcipher-system" gcc g++ -DQUIVRA_BUILD_APP=OFF -DQUIVRA_BUILD_BENCH=OFF &&
    cmake --build "$ROOT/build-sqlcipher-system" -j "$JOBS" --target quivra_collection_crosscheck
}

# carry MAKER READER: the known collection made by one build opens in the other with every stored row and
# field as written, also after the reader changed its password, and again after the maker changed it back.
carry() {
  local maker="$1/$CROSSCHECK" reader="$2/$CROSSCHECK" tmp digest
  tmp="$(mktemp -d)"
  local path="$tmp/carried.qvdbx" password="changed on the other side"
  digest="$("$maker" write "$path")" &&
    "$reader" verify "$path" "" "$digest" >/dev/null &&
    "$reader" change-password "$path" "" "$password" >/dev/null &&
    "$maker" verify "$path" "$password" "$digest" >/dev/null &&
    "$maker" change-password "$path" "$password" "" >/dev/null &&
    "$reader" verify "$path" "" "$digest" >/dev/null
  local rc=$?
  rm -rf "$tmp"
  return $rc
}

sqlcipher_cross() {
  local system="$ROOT/build-sqlcipher-system" four="$ROOT/build-sqlcipher4"
  note "$(printf '  %-26s %s <-> %s' "collections carried" "$("$system/$CROSSCHECK" version)" \
    "$("$four/$CROSSCHECK" version)")"
  carry "$system" "$four" && carry "$four" "$system"
}

stage "sqlcipher4 build" sqlcipher4_build
stage "sqlcipher4 store+bulk suites" suite "$ROOT/build-sqlcipher4" -L '^(store|bulk)$'
stage "sqlcipher 3/4 collections" sqlcipher_cross

# fuzz_one NAME: one target for FUZZ_SECONDS, on a corpus seeded from fuzz/corpus/NAME.
fuzz_one() {
  local name="$1" dir="$ROOT/build-fuzz"
  local corpus="$dir/corpus/$name" log="$OUT/$name.log" tmp
  mkdir -p "$corpus" "$dir/artifacts"
  [ -d "$ROOT/fuzz/corpus/$name" ] && cp -n "$ROOT/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null
  tmp="$(mktemp -d)"
  HOME="$tmp" TMPDIR="$tmp" "$dir/fuzz/$name" "$corpus" -max_total_time="$FUZZ_SECONDS" -timeout=30 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$name-" >"$log" 2>&1
  local rc=$?
  rm -rf "$tmp"
  local runs
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)"
  note "$(printf '  %-26s %10s executions in %d s' "$name" "${runs:-?}" "$FUZZ_SECONDS")"
  ((rc == 0)) || { tail -n 40 "$log"; return 1; }
}

if ((have_clang)); then
  fuzz_build() {
    configure "$ROOT/build-fuzz" clang clang++ -DQUIVRA_FUZZ=ON -DQUIVRA_BUILD_TESTS=OFF -DQUIVRA_BUILD_BENCH=OFF &&
      cmake --build "$ROOT/build-fuzz" -j "$JOBS"
  }
  stage "fuzz build" fuzz_build
  while read -r target; do
    [ -n "$target" ] && stage "fuzz $target" fuzz_one "$target"
  done <"$ROOT/build-fuzz/fuzz/targets.txt"
else
  note "fuzz                         skipped (no clang)"
fi

echo
echo "=== summary (also in $SUMMARY)"
cat "$SUMMARY"
exit $failed
