#!/usr/bin/env bash
# Runs every test: the native tests under AddressSanitizer and
# UndefinedBehaviorSanitizer with ctest, the threaded ones (network, main-thread
# feed, package server, registry) again under ThreadSanitizer, the Windows
# build's tests under Wine in a fresh WINEPREFIX, the whole-program test
# scripts, and a short smoke run of each fuzz target. Every build treats
# warnings as errors. Ends with one line "N passed, N failed" that counts
# every test case and every other check.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
log=$(mktemp /tmp/orva-test-XXXXXX.log)
check() {  # check NAME STATUS: one check that is not a test case of a runner
  if [[ $2 -eq 0 ]]; then
    passed=$((passed + 1)); echo "== $1: passed"
  else
    failed=$((failed + 1)); echo "== $1: FAILED"
  fi
}

# The layers first: every include goes to its own layer or one below it
# (scripts/check_layers.py holds the order), and the check finds a planted one.
python3 scripts/check_layers.py --self-test && python3 scripts/check_layers.py
check "layer order" $?

# The translations of the string table hold English's ids, names and
# placeholders (scripts/check_strings.py), and the check finds planted faults.
python3 scripts/check_strings.py --self-test && python3 scripts/check_strings.py
check "string translations" $?

# Native build under the sanitizers, tests through ctest.
if bash scripts/build.sh asan; then
  (cd build/asan && ctest --output-on-failure -j2 --timeout 900) 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [[ -n "$line" ]]; then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad)); failed=$((failed + bad))
  else
    check "native tests (ctest)" 1
  fi
  [[ $status -eq 0 || -n "$line" ]] || check "native tests (ctest exit)" "$status"
else
  check "native build (asan)" 1
fi

# The tests whose code runs on more than one thread, under ThreadSanitizer:
# the network client and its threads, the main-thread feed and calls, the
# package server, the installed-product registry, pkatool's packing
# workers, and the installer's fetches from a package server and a static
# repository (the fetch window) and from patches (the decoding workers).
# Any report of a race
# fails the run (halt_on_error ends the test binary at the first one).
tsan_filter='LighttpdTest.*:HttpRequest*:BasicAuthenticatorTest.*:NetConnectionTest.*'
tsan_filter+=':PackageRequest*:SocketPairTest.*:SThreadTest.*:TransferWindowTest.*'
tsan_filter+=':MainThreadCallTest.*:MainThreadFeedTest.*:InstalledRegistryTest.*'
tsan_filter+=':ClientExchangeTest.*:FrontTest.*:HttpRulesTest.*:ServerOptionsTest.*'
tsan_filter+=':PackageServerTest.*:ProductManifestTest.*:TextRulesTest.*:ReloadTest.*'
tsan_filter+=':RequestCountsTest.*:StatusPageTest.*:FolderPackerTest.*:MetadataTest.*'
tsan_filter+=':PatchUpdateTest.*:ServerInstallTest.*:StaticInstallTest.*'
if bash scripts/build.sh tsan orva_tests; then
  (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ./orva_tests --gtest_filter="$tsan_filter" \
    --gtest_color=no) 2>&1 | tee "$log" | grep -vE '^\[ +(RUN|OK) +\]'
  status=${PIPESTATUS[0]}
  ok=$(grep -E '^\[  PASSED  \] [0-9]+ test' "$log" | tail -1 | sed -E 's/[^0-9]*([0-9]+).*/\1/')
  bad=$(grep -E '^\[  FAILED  \] [0-9]+ test' "$log" | tail -1 | sed -E 's/[^0-9]*([0-9]+).*/\1/')
  passed=$((passed + ${ok:-0})); failed=$((failed + ${bad:-0}))
  # A race report ends the binary before gtest's summary: count it here.
  if [[ $status -ne 0 && -z "$bad" ]]; then check "thread tests (tsan)" "$status"; fi
else
  check "thread tests build (tsan)" 1
fi

# The Windows build and its tests under Wine.
if bash scripts/build.sh win32; then
  bash scripts/wine_tests.sh 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  ok=$(grep -E '^\[  PASSED  \] [0-9]+ test' "$log" | tail -1 | sed -E 's/[^0-9]*([0-9]+).*/\1/')
  bad=$(grep -E '^\[  FAILED  \] [0-9]+ test' "$log" | tail -1 | sed -E 's/[^0-9]*([0-9]+).*/\1/')
  passed=$((passed + ${ok:-0})); failed=$((failed + ${bad:-0}))
  if [[ $status -ne 0 && -z "$bad" ]]; then check "windows tests (wine)" "$status"; fi
else
  check "windows build" 1
fi

# The scripts share one start and one clean-up: each begins with
# set -euo pipefail and sources tests/scripts/lib/script.bash, and none sets
# a trap of its own, which would drop the library's clean-up at exit.
shared_start=0
for t in tests/scripts/*.sh scripts/wine_tests.sh; do
  if ! grep -qxF 'set -euo pipefail' "$t" || ! grep -qE '^source .*lib/script\.bash"$' "$t"; then
    echo "$t: does not start with set -euo pipefail and lib/script.bash"; shared_start=1
  fi
  if grep -qE '^\s*trap ' "$t"; then echo "$t: sets a trap of its own"; shared_start=1; fi
done
check "test scripts' shared start" $shared_start

# Whole-program checks: each script in tests/scripts is one check (the
# wine_* ones run the Windows build; wine_gui keeps its screenshots in
# build/win32/screenshots).
for t in tests/scripts/*.sh; do
  [[ -f "$t" ]] || continue
  bash "$t"
  status=$?  # taken first: the name's command substitution would reset $?
  check "$(basename "$t" .sh)" "$status"
done

# Fuzz targets: a few seconds each, as a smoke check.
if [[ -f scripts/fuzz.sh ]] && ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  bash scripts/fuzz.sh smoke
  check "fuzz smoke" $?
fi

rm -f "$log"
echo
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
