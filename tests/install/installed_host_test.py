#!/usr/bin/env python3
"""Installs the build tree into a temporary prefix and runs a host app built against it.

  installed_host_test.py --build-dir DIR --source-dir DIR --cxx COMPILER
                         [--cxx-flags FLAGS] [--linker-flags FLAGS]

Steps: `cmake --install` into the prefix; every installed header includes only installed
headers; the host in tests/install/host is configured with find_package(Orvanta) against the
prefix alone (with the compiler and sanitizer flags of the tree under test) and built; the
collector starts; the host runs, and the collector must receive its events and its lifecycle
events, while the host sees OrvantaLinks' hand-over on the application it drives and maps one
libplatform; its challenged request must end with the credential its own interception delegate
gave, and the request reports of that request and of its cache hit must arrive. Then the README's
first host (its text must be tests/install/host/FirstHost.cpp word for word) runs: it calls the
library from main() before any main loop runs, its event must arrive, and it must end when its
input closes. Any failure exits non-zero with the reason.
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


def received(base):
    with urllib.request.urlopen(base + "/__received", timeout=10) as answer:
        return json.load(answer)


def control(base, payload):
    request = urllib.request.Request(base + "/__control", data=json.dumps(payload).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
    urllib.request.urlopen(request, timeout=10).close()


def reported_requests(base):
    """The request reports uploaded to /requests."""
    reports = []
    for record in received(base):
        if record.get("path") == "/requests" and isinstance(record.get("json"), list):
            for group in record["json"]:
                reports.extend(group.get("requests") or [])
    return reports


def check_readme_host(source_dir):
    """The README shows the first host exactly as it is built here."""
    host = open(os.path.join(HERE, "host", "FirstHost.cpp"), encoding="utf-8").read()
    readme = open(os.path.join(source_dir, "README.md"), encoding="utf-8").read()
    if "```cpp\n" + host + "```" not in readme:
        fail("README.md does not show tests/install/host/FirstHost.cpp as it is")


def run_first_host(host_build, work, base):
    device = os.path.join(work, "first-device")
    host = subprocess.Popen([os.path.join(host_build, "first_host"), base + "/events"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True, env=dict(os.environ, OV_SANDBOX=device))
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and host.poll() is None:
        if "first_host_ready" in received_event_names(base):
            break
        time.sleep(0.1)
    host.stdin.close()  # the user quits
    try:
        status = host.wait(timeout=60)
    except subprocess.TimeoutExpired:
        host.kill()
        fail("the first host did not end when its input closed")
    if status != 0:
        fail(f"the first host exited with {status}")
    if "first_host_ready" not in received_event_names(base):
        fail("the first host's event did not arrive")
    print("the README's first host ran: called from main() before the main loop, its event arrived", flush=True)


def received_event_names(base):
    records = received(base)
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
        check_readme_host(args.source_dir)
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
            control(base, {"path": "/settings", "responses": [], "default": {"body": json.dumps({"request_stat_log": True})}})
            control(base, {"path": "/vault", "responses": [
                {"status": 401, "headers": {"WWW-Authenticate": 'Basic realm="vault"'}},
                {"status": 200, "body": "inside"}]})
            host = subprocess.Popen([os.path.join(host_build, "installed_host"), "--sandbox", os.path.join(work, "device"),
                                     "--events-url", base + "/events", "--settings-url", base + "/settings",
                                     "--reports-url", base + "/requests", "--vault-url", base + "/vault"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            deadline = time.monotonic() + 60
            names, reports = [], []
            while time.monotonic() < deadline:
                names = received_event_names(base)
                reports = reported_requests(base)
                if (names.count("installed_host_event") >= 5 and "app_to_background" in names and
                        any(r.get("local_cache") == "1" for r in reports) and
                        any(r.get("url") == base + "/vault" for r in reports)):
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
            vault_requests = [r for r in received(base) if r.get("path") == "/vault"]
            run_first_host(host_build, work, base)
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
        if "vault 200 inside\n" not in output:
            fail("the challenged request did not end with the delegate's credential")
        authorizations = [(r.get("headers") or {}).get("Authorization") for r in vault_requests]
        if authorizations[-1:] != ["Basic a2VlcGVyOnMzY3JldA=="]:
            fail(f"the vault did not see the delegate's credential: {authorizations}")
        vault = [r for r in reports if r.get("url") == base + "/vault"]
        cached = [r for r in reports if r.get("local_cache") == "1"]
        if not vault or vault[0].get("response_status") != 200:
            fail(f"the challenged request's report did not arrive: {reports}")
        if not cached or cached[0].get("url") != base + "/vault/cached":
            fail(f"the cache hit's report did not arrive: {reports}")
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
