#!/usr/bin/env python3
"""Install test of the Debian package on a fresh minimal Debian 12 root.

The root is made by mmdebstrap from Debian's own archive (variant "apt":
the essential packages and apt, nothing else; packaging/debian_root.py). In
a throw-away copy of it:
apt installs the package without its Recommends, so that its declared
dependencies are all it gets; the installed service is started as the user
unit's ExecStart line says, as an ordinary user, in a private network
namespace, and must answer GET /dbAccess/DB_URL with 200 and create the data
folder; a package of a higher version, built by scripts/package.sh in a fresh
build root, is installed over it and the user's data folder and settings
must be as they were; then the package is removed and purged, and the user's
home must be untouched.

The base root and the packages apt downloaded are kept in
$TESSAVO_PACKAGE_CACHE (default /var/cache/tessavo-package-test) and remade
after a week; a later run needs the network only for what changed. Without
network and without a cache, the test is skipped (exit 77) with a message.
"""

import argparse
import glob
import hashlib
import http.client
import json
import os
import queue
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
from debian_root import (Skip, apt_get, base_root, bring_downloads, in_root, keep_downloads,  # noqa: E402
                         mount_root, private_mount_namespace, run, unmount_root)

SKIP = 77

USER, UID = "tessavo-user", 1000
HOME = f"/home/{USER}"
DATA_FOLDER = f"{HOME}/.local/share/Vantrelo.Tessavo.V3/data"
SETTINGS_FILE = f"{HOME}/.config/Vantrelo.Tessavo.V3/settings.ini"
UNIT = "/usr/lib/systemd/user/tessavo-service.service"
ENABLED_LINK = "/etc/systemd/user/graphical-session.target.wants/tessavo-service.service"
AUTOSTART = "/etc/xdg/autostart/tessavo-service.desktop"
EDITOR_PORT = 3210
START_TIMEOUT_S = 60
# A catalogue server address that refuses connections (the discard port).
REFUSING_SERVER = "http://127.0.0.1:9"


def log(text):
    print(f"install-test: {text}", flush=True)


def home_snapshot(root):
    """Every file and folder below the user's home: kind, mode, owner, content hash."""
    top = root + HOME
    snapshot = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            digest = ""
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            snapshot[os.path.relpath(path, top)] = (st.st_mode, st.st_uid, st.st_size, digest)
    return snapshot


def exec_start(root):
    with open(root + UNIT) as f:
        lines = [line.strip() for line in f if line.strip().startswith("ExecStart=")]
    assert len(lines) == 1, f"{UNIT} has {len(lines)} ExecStart lines"
    return shlex.split(lines[0][len("ExecStart="):].lstrip("@-:+!"))


def serve_once(root):
    """Starts the installed service in a private network namespace and asks
    it for DB_URL; returns (status, body, log)."""
    result = subprocess.run(["unshare", "--net", "--mount", "--propagation", "private", "--",
                             sys.executable, __file__, "serve", root], check=False, text=True, capture_output=True,
                            timeout=START_TIMEOUT_S + 120)
    if result.returncode != 0:
        raise AssertionError(f"the service run failed:\n{result.stdout}\n{result.stderr}")
    answer = json.loads(result.stdout.strip().splitlines()[-1])
    return answer["status"], answer["body"], answer["log"]


def serve_inner(root):
    """Inside the namespace: loopback up, /proc mounted, the service started
    as the user, one request, the service stopped. Prints a JSON line."""
    run(["ip", "link", "set", "lo", "up"])
    run(["mount", "-t", "proc", "proc", root + "/proc"])
    command = ["chroot", root, "setpriv", f"--reuid={UID}", f"--regid={UID}", "--clear-groups",
               "env", "-i", f"HOME={HOME}", f"USER={USER}", "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
               f"TESSAVO_CATALOGUE_URL={REFUSING_SERVER}"] + exec_start(root)
    service = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    lines = queue.Queue()
    reader = threading.Thread(target=lambda: [lines.put(line.rstrip("\n")) for line in service.stderr], daemon=True)
    reader.start()
    logged, status, body = [], None, ""
    try:
        deadline = time.monotonic() + START_TIMEOUT_S
        # The service logs "PORT = n" once it listens.
        while not any("PORT = " in line for line in logged):
            left = deadline - time.monotonic()
            if left <= 0 or service.poll() is not None and lines.empty():
                break
            try:
                logged.append(lines.get(timeout=min(left, 1.0)))
            except queue.Empty:
                pass
        if any("PORT = " in line for line in logged):
            connection = http.client.HTTPConnection("127.0.0.1", EDITOR_PORT, timeout=30)
            connection.request("GET", "/dbAccess/DB_URL")
            reply = connection.getresponse()
            status, body = reply.status, reply.read().decode("utf-8", "replace")
            # A catalogue check loads the libcurl module from the install folder.
            connection.request("GET", "/dbAccess/CHK_DB")
            connection.getresponse().read()
            connection.close()
    finally:
        service.send_signal(signal.SIGTERM)
        try:
            service.wait(timeout=30)
        except subprocess.TimeoutExpired:
            service.kill()
            service.wait()
        reader.join(timeout=10)
        while not lines.empty():
            logged.append(lines.get())
    lines = logged
    print(json.dumps({"status": status, "body": body, "log": lines}))


def check_runs(root, label):
    status, body, lines = serve_once(root)
    assert status == 200, f"{label}: DB_URL answered {status}; service log:\n" + "\n".join(lines)
    assert os.path.isdir(root + DATA_FOLDER), f"{label}: no data folder {DATA_FOLDER} after the run"
    assert os.stat(root + DATA_FOLDER).st_uid == UID, f"{label}: the data folder is not the user's"
    fetch = [line for line in lines if "Catalogue server fetch failed" in line]
    assert fetch and "127.0.0.1" in fetch[0], f"{label}: no libcurl fetch failure logged; service log:\n" + "\n".join(lines)
    log(f"{label}: DB_URL answered 200 ({body.strip()!r}), data folder {DATA_FOLDER} made")


def installed_version(root):
    return in_root(root, "dpkg-query -W -f='${Version}' tessavo-service").stdout


def prepare_root(base, archives, work):
    root = mount_root([base], work)
    bring_downloads(archives, root)
    with open(root + "/etc/passwd", "a") as f:
        f.write(f"{USER}:x:{UID}:{UID}::{HOME}:/bin/sh\n")
    with open(root + "/etc/group", "a") as f:
        f.write(f"{USER}:x:{UID}:\n")
    os.makedirs(root + HOME, mode=0o755)
    os.chown(root + HOME, UID, UID)
    return root


def install(root, deb):
    name = os.path.basename(deb)
    shutil.copy(deb, root + "/tmp/" + name)
    return apt_get(root, f"install --no-install-recommends /tmp/{name}")


def the_test(package_dir, package_script, work):
    debs = glob.glob(os.path.join(package_dir, "tessavo-service_*.deb"))
    assert len(debs) == 1, f"expected one package in {package_dir}, found {debs}"
    deb = debs[0]
    base, archives = base_root()
    root = prepare_root(base, archives, work)
    try:
        output = install(root, deb)
    except LookupError:
        # Packages named by old lists are gone from the archive: a new base.
        unmount_root(work)
        base, archives = base_root(fresh=True)
        root = prepare_root(base, archives, work)
        output = install(root, deb)
    keep_downloads(root, archives)
    new = [line.split()[1] for line in output.splitlines() if line.startswith("Unpacking ")]
    log(f"apt installed {len(new)} packages: {' '.join(sorted(new))}")

    for path in ["/usr/bin/tessavo-service", "/usr/lib/tessavo-service/libtessavo_curl_get.so", UNIT, AUTOSTART,
                 "/usr/share/doc/tessavo-service/copyright", "/usr/share/doc/tessavo-service/changelog.gz",
                 "/usr/share/man/man1/tessavo-service.1.gz"]:
        assert os.path.exists(root + path), f"{path} is not installed"
    assert os.path.islink(root + ENABLED_LINK), f"the unit is not enabled for every user ({ENABLED_LINK})"
    version = installed_version(root)

    check_runs(root, version)
    os.makedirs(os.path.dirname(root + SETTINGS_FILE), exist_ok=True)
    with open(root + SETTINGS_FILE, "w") as f:
        f.write("printer=Package-Test-Printer\n")
    with open(root + DATA_FOLDER + "/kept-by-upgrade.txt", "w") as f:
        f.write("user data\n")
    for folder, _, files in os.walk(root + HOME):
        for name in [folder] + [os.path.join(folder, n) for n in files]:
            os.lchown(name, UID, UID)
    before = home_snapshot(root)

    higher = version + "+upgrade1"
    built = run(["env", "PACKAGE_CLEAN_ROOT=1", f"PACKAGE_VERSION={higher}", f"PACKAGE_OUT_DIR={work}/upgrade",
                 package_script], capture_output=True).stdout
    upgrade_deb = built.strip().splitlines()[-1]
    install(root, upgrade_deb)
    assert installed_version(root) == higher, f"the upgrade left version {installed_version(root)}"
    assert home_snapshot(root) == before, "the upgrade changed the user's home"
    assert os.path.islink(root + ENABLED_LINK), "the upgrade lost the unit's enablement"
    check_runs(root, higher)
    with open(root + SETTINGS_FILE) as f:
        assert f.read() == "printer=Package-Test-Printer\n", "the settings changed across the upgrade"
    assert os.path.exists(root + DATA_FOLDER + "/kept-by-upgrade.txt")
    log(f"upgrade to {higher} kept the data folder and the settings")

    before = home_snapshot(root)
    apt_get(root, "remove tessavo-service")
    assert not os.path.exists(root + "/usr/bin/tessavo-service"), "remove left the program"
    assert home_snapshot(root) == before, "remove changed the user's home"
    apt_get(root, "purge tessavo-service")
    assert home_snapshot(root) == before, "purge changed the user's home"
    assert not os.path.lexists(root + ENABLED_LINK), "purge left the enablement link"
    leftover = in_root(root, "dpkg-query -W -f='${Status}' tessavo-service", check=False).stdout
    assert "installed" not in leftover or "not-installed" in leftover, f"after purge: {leftover}"
    log("remove and purge left the user's home as it was")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "serve":
        serve_inner(sys.argv[2])
        return 0
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package-dir", required=True, help="folder of the built package (scripts/package.sh)")
    parser.add_argument("--package-script", required=True,
                        help="scripts/package.sh, to build the higher version in a fresh build root")
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("install-test: needs root (mmdebstrap, chroot, namespaces): skipped")
        return SKIP
    private_mount_namespace()  # the test root's overlay ends with the test
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="tessavo-install-test-", dir="/var/tmp") as work:
        try:
            the_test(os.path.abspath(args.package_dir), os.path.abspath(args.package_script), work)
        except Skip as skip:
            print(f"install-test: skipped: {skip}")
            return SKIP
        finally:
            unmount_root(work)
    log(f"passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
