#!/usr/bin/env python3
"""Installs the build tree into a temporary prefix and runs a host app built against it.

  installed_host_test.py --build-dir DIR --source-dir DIR --cxx COMPILER
                         [--cxx-flags FLAGS] [--linker-flags FLAGS]

Steps: `cmake --install` into the prefix; every installed header includes only installed
headers; the host in tests/install/host is configured with find_package(Orvanta) against the
prefix alone (with the compiler and sanitizer flags of the tree under test) and built; the
collector starts; the host runs, and the collector must receive its events and its lifecycle
events, while the host sees OrvantaLinks' hand-over on the application it drives and maps one
libplatform. Any failure exits non-zero with the reason.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def run(command, **kwargs):
    print("+ " + " ".join(command), flush=True)
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        print(result.stdout[-4000:], result.stderr[-4000:], sep="\n")
        fail(f"{command[0]} exited with {result.returncode}")
    return result


def check_headers(include_dir):
    """Every quoted include of an installed header is itself installed."""
    installed = set()
    for folder, _, files in os.walk(include_dir):
        for name in files:
            installed.add(os.path.relpath(os.path.join(folder, name), include_dir))
    missing = []
    for header in sorted(installed):
        with open(os.path.join(include_dir, header), encoding="utf-8") as text:
            for included in INCLUDE.findall(text.read()):
                if included not in installed:
                    missing.append(f"{header} includes {included}, which is not installed")
    if missing:
        fail("public headers include internal ones:\n  " + "\n  ".join(missing))
    for wanted in ("tresk/OVTresk.hpp", "links/Source/OrvantaLinks.hpp", "platform/uikit/UIApplication.hpp"):
        if wanted not in installed:
            fail(wanted + " is not installed")
    print(f"{len(installed)} installed headers include only installed headers", flush=True)


def start_collector(source_dir):
    collector = subprocess.Popen([sys.executable, os.path.join(source_dir, "tests/collector/collector.py"), "--watch-stdin"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(collector.stdout.readline().strip())
    return collector, f"http://127.0.0.1:{port}"


def received_event_names(base):
    with urllib.request.urlopen(base + "/__received", timeout=10) as answer:
        records = json.load(answer)
    names = []
    for record in records:
        if record.get("path") != "/events" or not isinstance(record.get("json"), list):
            continue
        for group in record["json"]:
            for event in group.get("events") or []:
                names.append(event.get("event_type"))
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--cxx-flags", default="")
    parser.add_argument("--linker-flags", default="")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="installed-host-")
    keep = False
    try:
        prefix = os.path.join(work, "prefix")
        run(["cmake", "--install", args.build_dir, "--prefix", prefix])
        check_headers(os.path.join(prefix, "include"))
        libdir = next(os.path.join(prefix, d) for d in ("lib", "lib64") if os.path.isdir(os.path.join(prefix, d)))
        for library in ("libplatform.so", "libOVTresk.so", "libOrvantaLinks.so"):
            if not os.path.exists(os.path.join(libdir, library)):
                fail(library + " is not installed")

        host_build = os.path.join(work, "host")
        run(["cmake", "-S", os.path.join(HERE, "host"), "-B", host_build, "-DCMAKE_BUILD_TYPE=Debug",
             "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF",
             "-DCMAKE_CXX_COMPILER=" + args.cxx, "-DCMAKE_CXX_FLAGS=" + args.cxx_flags,
             "-DCMAKE_EXE_LINKER_FLAGS=" + args.linker_flags])
        run(["cmake", "--build", host_build])

        # The host's compile lines name the installed include folder and nothing of the source tree.
        flags = open(os.path.join(host_build, "CMakeFiles/installed_host.dir/flags.make"), encoding="utf-8").read()
        if os.path.realpath(args.source_dir) in flags or args.source_dir in flags:
            fail("the host's build reaches into the source tree:\n" + flags)

        collector, base = start_collector(args.source_dir)
        try:
            host = subprocess.Popen([os.path.join(host_build, "installed_host"), "--sandbox", os.path.join(work, "device"),
                                     "--events-url", base + "/events", "--settings-url", base + "/settings"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            deadline = time.monotonic() + 60
            names = []
            while time.monotonic() < deadline:
                names = received_event_names(base)
                if names.count("installed_host_event") >= 5 and "app_to_background" in names:
                    break
                if host.poll() is not None:
                    break
                time.sleep(0.1)
            host.stdin.close()
            try:
                output = host.stdout.read()
                status = host.wait(timeout=60)
            except subprocess.TimeoutExpired:
                host.kill()
                fail("the host did not end after its input closed")
        finally:
            collector.stdin.close()
            collector.wait(timeout=10)
        print(output, end="", flush=True)
        if status != 0:
            fail(f"the host exited with {status}")
        if names.count("installed_host_event") != 5:
            fail(f"the collector received {names.count('installed_host_event')} of the host's 5 events: {names}")
        if "app_to_background" not in names:
            fail(f"the analytics library did not see the host's application go to the background: {names}")
        if not re.search(r"^opened \S+ in \S+$", output, re.M):
            fail("the device did not see OrvantaLinks open the other app")
        if "platform images 1\n" not in output:
            fail("the process does not map exactly one libplatform")
        print("the installed host ran: events arrived, one application, one platform", flush=True)
    except SystemExit:
        keep = True
        print("kept " + work, flush=True)
        raise
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
