#!/usr/bin/env bash
# Set-up, build and run for a fresh Debian 12 machine.
#   ./dev.sh demo [ovdemo options]   build and run the demo host app against a local collector
#   ./dev.sh test                    build with sanitizers and run every test suite (ASan+UBSan, then TSan)
#   ./dev.sh soak                    the sanitizer suites run over and over, to find tests that fail now and then
#   ./dev.sh links-demo              build and run the media hand-over demo (two apps, one device)
#   ./dev.sh bench                   build optimised and run the benchmarks
#   ./dev.sh fuzz [seconds]          build the fuzz targets with clang and run each for the seconds (30)
# OV_JOBS sets the parallel build and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ make pkg-config python3 gzip openssl zlib1g-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev
          libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libicu-dev
          libsimdjson-dev)
JOBS=${OV_JOBS:-$(nproc)}

setup() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "These packages are missing; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

build() {  # build DIR CMAKE_ARGS...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$JOBS"
}

# Both sanitizer trees built, and the sanitizers' options set for what runs in them.
build_sanitized() {
  build build/test -DCMAKE_BUILD_TYPE=Debug -DOV_SANITIZE=ON
  build build/tsan -DCMAKE_BUILD_TYPE=Debug -DOV_TSAN=ON -DOV_BUILD_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
}

usage() {
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
  -h|--help|help)
    usage
    exit 0
    ;;
  demo)
    # The demo's usage, from its source: no build needed.
    for arg in "$@"; do
      if [ "$arg" = "-h" ] || [ "$arg" = "--help" ]; then
        exec python3 -c 'import ast, re, sys
body = re.search(r"void usage\(\) \{(.*?)\n\}", open(sys.argv[1], encoding="utf-8").read(), re.S).group(1)
print("".join(ast.literal_eval(text) for text in re.findall(r"\"(?:\\.|[^\"\\])*\"", body)), end="")' examples/ovdemo/main.cpp
      fi
    done
    setup
    build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_BUILD_TESTS=OFF -DOV_BUILD_BENCH=OFF
    exec build/release/examples/ovdemo "$@"
    ;;
  links-demo)
    setup
    build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_BUILD_TESTS=OFF -DOV_BUILD_BENCH=OFF
    exec build/release/examples/ovlinks-demo "$@"
    ;;
  test)
    setup
    # Every suite under AddressSanitizer and UndefinedBehaviorSanitizer, then under ThreadSanitizer.
    build_sanitized
    (cd build/tsan && ctest --output-on-failure -j"$JOBS" "$@")
    cd build/test && ctest --output-on-failure -j"$JOBS" "$@"
    ;;
  soak)
    setup
    build_sanitized
    # soak_round NAME CTEST_ARGS...: the same repeat run in both trees at once (each loads the
    # machine for the other), each into build/<tree>/soak-NAME.log; fails if either failed.
    soak_round() {
      local name=$1; shift
      local dirs=(build/test build/tsan) pids=() i failed=0
      for i in 0 1; do
        (cd "${dirs[$i]}" && ctest --output-on-failure "$@" >"soak-$name.log" 2>&1) &
        pids[i]=$!
      done
      for i in 0 1; do
        if wait "${pids[$i]}"; then
          echo "== $name (${dirs[$i]}): passed"
        else
          echo "== $name (${dirs[$i]}): FAILED, see ${dirs[$i]}/soak-$name.log"; tail -n 40 "${dirs[$i]}/soak-$name.log"; failed=1
        fi
      done
      return $failed
    }
    status=0
    soak_round revenue -j"$JOBS" --repeat until-fail:40 -R 'Revenue|AppStore|StoreProduct|StoreTransactions|Store2' || status=1
    soak_round interception -j"$JOBS" --repeat until-fail:20 \
      -R 'CustomHTTPProtocol|Demux|RequestReports|Console|DebugScreen|Journal|EntityFile|EventStoreKill' || status=1
    # The whole suite, three times over, with twice as many tests at once as there are cores.
    for dir in build/test build/tsan; do
      if (cd "$dir" && ctest --output-on-failure -j"$((2 * $(nproc)))" --repeat until-fail:3 >soak-all.log 2>&1); then
        echo "== all ($dir): passed"
      else
        echo "== all ($dir): FAILED, see $dir/soak-all.log"; tail -n 40 "$dir/soak-all.log"; status=1
      fi
    done
    exit $status
    ;;
  bench)
    setup
    build build/bench -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_TESTS=OFF
    for b in build/bench/bench/*_bench; do echo "== $(basename "$b")"; "$b" "$@"; done
    ;;
  fuzz)
    setup
    seconds=${1:-30}
    flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
    build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DOV_FUZZ=ON -DOV_BUILD_TESTS=OFF -DOV_BUILD_BENCH=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
    export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    for target in fuzz/corpus/*/; do
      name=$(basename "$target")
      # The committed seeds stay as they are; what the run finds grows the copy.
      mkdir -p "build/fuzz/corpus/$name" "build/fuzz/artifacts/$name"
      cp -n "$target"* "build/fuzz/corpus/$name/"
      echo "== $name: ${seconds}s"
      "build/fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="build/fuzz/artifacts/$name/" "build/fuzz/corpus/$name"
    done
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac
