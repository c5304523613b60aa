#!/usr/bin/env python3
"""Fresh Debian 12 roots for building and installing the package.

The base root is made by mmdebstrap from Debian's own archive (variant
"apt": the essential packages and apt, nothing else) and kept unpacked in
$TESSAVO_PACKAGE_CACHE (default /var/cache/tessavo-package-test), keyed by
the mmdebstrap command and remade after a week, with the packages apt
downloaded into roots made from it. The build root adds the package's
Build-Depends (apt-get build-dep on debian/control) as a second cached layer,
keyed by the base and the Build-Depends field. Each use mounts a throw-away
overlay on these layers, so that nothing a build or an install does stays.

Needs root and a mount namespace of its own (the caller's, see
private_mount_namespace). Without network and without a cache, Skip is
raised with a message.

  debian_root.py build --source DIR --build-path PATH --out DIR
      copies DIR into a fresh build root at PATH (an absolute folder inside
      the root, its last part named after the source package), runs
      `dpkg-buildpackage -us -uc` there without network, and copies what it
      made (.deb, .changes, .buildinfo, .dsc, source tarball) and its log
      (<source>_<version>_<arch>.build) into --out.
"""

import argparse
import fcntl
import glob
import hashlib
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

MIRROR = os.environ.get("TESSAVO_DEBIAN_MIRROR", "http://deb.debian.org/debian")
SECURITY_MIRROR = os.environ.get("TESSAVO_DEBIAN_SECURITY_MIRROR", "http://deb.debian.org/debian-security")
SUITE = "bookworm"
CACHE = os.environ.get("TESSAVO_PACKAGE_CACHE", "/var/cache/tessavo-package-test")
CACHE_MAX_AGE_S = 7 * 24 * 3600
NAMESPACE_MARK = "TESSAVO_DEBIAN_ROOT_IN_NAMESPACE"
APT_ENV = "DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8"
# What a package build inside the root may see of the environment.
BUILD_PATH_ENV = "/usr/sbin:/usr/bin:/sbin:/bin"


class Skip(Exception):
    pass


def log(text):
    print(f"debian-root: {text}", file=sys.stderr, flush=True)


def run(cmd, **kw):
    result = subprocess.run(cmd, text=True, **kw)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)} failed with status {result.returncode}:\n"
                             f"{result.stdout or ''}{result.stderr or ''}")
    return result


def private_mount_namespace():
    """Re-runs this process in a mount namespace of its own (once), so that
    the overlays it mounts end with it."""
    if os.environ.get(NAMESPACE_MARK) != "1":
        os.environ[NAMESPACE_MARK] = "1"
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", "--", sys.executable, *sys.argv])


def mmdebstrap_command(target):
    sources = [f"deb {MIRROR} {SUITE} main", f"deb {MIRROR} {SUITE}-updates main",
               f"deb {SECURITY_MIRROR} {SUITE}-security main"]
    # Package lists stay in the root, so that apt can resolve dependencies there.
    return ["mmdebstrap", "--quiet", "--mode=root", "--variant=apt", "--format=tar", "--skip=cleanup/apt/lists",
            SUITE, target, *sources]


def network_reachable():
    host = MIRROR.split("//", 1)[-1].split("/", 1)[0]
    try:
        socket.create_connection((host, 80), timeout=5).close()
        return True
    except OSError:
        return False


class CacheFolder:
    """A folder of the cache, locked while open (the runs of other work
    trees share the cache); `stale` when never made, older than a week or
    asked `fresh`."""

    def __init__(self, key, fresh=False):
        self.path = os.path.join(CACHE, key)
        self.fresh = fresh

    def __enter__(self):
        os.makedirs(self.path, exist_ok=True)
        self.lock = open(os.path.join(self.path, "lock"), "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        stamp = os.path.join(self.path, "made")
        self.made = os.path.exists(stamp)
        self.stale = self.fresh or not self.made or time.time() - os.path.getmtime(stamp) > CACHE_MAX_AGE_S
        return self

    def __exit__(self, *exc):
        self.lock.close()

    def replace(self, name, new):
        """Puts the folder `new` in place of this folder's `name`."""
        target = os.path.join(self.path, name)
        if os.path.exists(target):
            old = f"{target}.old-{os.getpid()}"
            os.rename(target, old)
            shutil.rmtree(old, ignore_errors=True)
        os.rename(new, target)

    def mark_made(self):
        with open(os.path.join(self.path, "made"), "w"):
            pass


def base_key():
    return hashlib.sha256(" ".join(mmdebstrap_command("-")).encode()).hexdigest()[:16]


def base_root(fresh=False):
    """The cached base root (a folder, used read-only as an overlay's lowest
    layer) and the folder of downloaded packages, made when missing, older
    than a week or when `fresh`."""
    with CacheFolder(base_key(), fresh) as cache:
        base, archives = os.path.join(cache.path, "root"), os.path.join(cache.path, "archives")
        if cache.stale:
            if not network_reachable():
                if cache.made and not fresh:
                    log("no network: using the cached base root although it is older than a week")
                    return base, archives
                raise Skip(f"no network to reach {MIRROR} and no base root in {cache.path}: "
                           "run the package tests once where the Debian archive is reachable")
            started = time.monotonic()
            tar, unpacked = os.path.join(cache.path, "root.tar"), os.path.join(cache.path, "root.new")
            shutil.rmtree(unpacked, ignore_errors=True)
            run(mmdebstrap_command(tar))
            os.mkdir(unpacked)
            run(["tar", "-xf", tar, "-C", unpacked])
            os.remove(tar)
            cache.replace("root", unpacked)
            shutil.rmtree(archives, ignore_errors=True)
            cache.mark_made()
            log(f"made the base root {base} in {time.monotonic() - started:.1f} s")
        os.makedirs(archives, exist_ok=True)
    return base, archives


def mount_root(layers, work):
    """A root in `work`: an overlay on `layers` (highest first), its changes
    in work/upper."""
    root, upper, scratch = (os.path.join(work, n) for n in ("root", "upper", "overlay-work"))
    for folder in (root, upper, scratch):
        os.makedirs(folder)
    run(["mount", "-t", "overlay", "overlay", "-o",
         f"lowerdir={':'.join(layers)},upperdir={upper},workdir={scratch}", root])
    return root


def unmount_root(work):
    root = os.path.join(work, "root")
    if os.path.ismount(root):
        run(["umount", root])
    for name in ("root", "upper", "overlay-work"):
        shutil.rmtree(os.path.join(work, name), ignore_errors=True)


def in_root(root, command, network=True, check=True):
    """Runs `command` (a shell line) chrooted in `root`, with /proc mounted
    in a mount namespace of its own; without network unless asked."""
    ns = ["unshare", "--mount", "--propagation", "private"] + ([] if network else ["--net"])
    script = 'mount -t proc proc "$1/proc" && exec chroot "$1" /bin/sh -c "$2"'
    return subprocess.run(ns + ["--", "sh", "-c", script, "sh", root, command], check=check, text=True,
                          capture_output=True)


def apt_get(root, arguments):
    """apt-get in the root; LookupError when the archive no longer has a
    package the root's lists name (the base root must be remade)."""
    result = in_root(root, f"{APT_ENV} apt-get -y -q -o Dpkg::Use-Pty=0 {arguments}", check=False)
    output = result.stdout + result.stderr
    if result.returncode != 0:
        if "Temporary failure resolving" in output or "Could not resolve" in output:
            raise Skip("apt-get in the test root could not reach the Debian archive:\n" + output)
        if "404  Not Found" in output:
            raise LookupError(output)
        raise AssertionError(f"apt-get {arguments} failed:\n{output}")
    return output


def bring_downloads(archives, root):
    shutil.copy("/etc/resolv.conf", root + "/etc/resolv.conf")
    for deb in glob.glob(os.path.join(archives, "*.deb")):
        shutil.copy(deb, root + "/var/cache/apt/archives/")


def keep_downloads(root, archives):
    for deb in glob.glob(root + "/var/cache/apt/archives/*.deb"):
        target = os.path.join(archives, os.path.basename(deb))
        if not os.path.exists(target):
            shutil.copy(deb, target + ".tmp")
            os.replace(target + ".tmp", target)


def build_depends(control):
    """The Build-Depends field of a debian/control file, as written."""
    with open(control) as f:
        match = re.search(r"^Build-Depends:(.*?)(?=^\S|^$)", f.read(), re.M | re.S)
    assert match, f"{control} has no Build-Depends field"
    return " ".join(match.group(1).split())


def build_root_layers(control, work):
    """The layers of a build root (highest first): the cached Build-Depends
    layer on the base root, made when missing or stale."""
    for attempt in range(2):
        base, archives = base_root(fresh=attempt > 0)
        key = hashlib.sha256(f"{base_key()} {build_depends(control)}".encode()).hexdigest()[:16]
        with CacheFolder(f"{key}-build-depends", fresh=attempt > 0) as cache:
            layer = os.path.join(cache.path, "layer")
            if not cache.stale or (cache.made and not network_reachable()):
                return [layer, base]
            started = time.monotonic()
            root = mount_root([base], work)
            try:
                bring_downloads(archives, root)
                os.makedirs(root + "/tmp/build-depends/debian")
                shutil.copy(control, root + "/tmp/build-depends/debian/control")
                try:
                    output = apt_get(root, "--no-install-recommends build-dep /tmp/build-depends")
                except LookupError:
                    continue  # the base root's lists are out of date: remake it
                keep_downloads(root, archives)
                shutil.rmtree(root + "/tmp/build-depends")
                for deb in glob.glob(root + "/var/cache/apt/archives/*.deb"):
                    os.remove(deb)
                run(["umount", os.path.join(work, "root")])
                cache.replace("layer", os.path.join(work, "upper"))
                cache.mark_made()
            finally:
                unmount_root(work)
            count = len([line for line in output.splitlines() if line.startswith("Unpacking ")])
            log(f"installed the Build-Depends ({count} packages) in {time.monotonic() - started:.1f} s")
            return [layer, base]
    raise AssertionError("the Build-Depends could not be installed on a fresh base root")


def build_in_root(source, build_path, out):
    """dpkg-buildpackage on a copy of `source` at `build_path` in a fresh
    build root, without network; the results and the log go to `out`."""
    assert os.path.isabs(build_path) and build_path.count("/") >= 2, build_path
    with tempfile.TemporaryDirectory(prefix="tessavo-build-root-", dir="/var/tmp") as work:
        layers = build_root_layers(os.path.join(source, "debian/control"), work)
        root = mount_root(layers, work)
        try:
            inside = root + build_path
            os.makedirs(os.path.dirname(inside))
            shutil.copytree(source, inside, symlinks=True)
            jobs = os.cpu_count() or 1
            command = (f"cd {build_path} && env -i PATH={BUILD_PATH_ENV} HOME=/nonexistent LC_ALL=C.UTF-8 "
                       f"DEB_BUILD_OPTIONS=parallel={jobs} dpkg-buildpackage -us -uc")
            started = time.monotonic()
            result = in_root(root, command + " 2>&1", network=False, check=False)
            made = [p for p in glob.glob(os.path.join(os.path.dirname(inside), "*"))
                    if os.path.isfile(p) and not p.endswith(".build")]
            name = next((os.path.basename(p)[:-len(".changes")] for p in made if p.endswith(".changes")),
                        os.path.basename(build_path))
            os.makedirs(out, exist_ok=True)
            with open(os.path.join(out, name + ".build"), "w") as f:
                f.write(result.stdout)
            if result.returncode != 0:
                raise AssertionError(f"dpkg-buildpackage failed in the build root:\n{result.stdout[-6000:]}")
            for path in made:
                shutil.copy(path, out)
            log(f"built {name} at {build_path} in {time.monotonic() - started:.1f} s")
        finally:
            unmount_root(work)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["build"])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build-path", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("debian-root: needs root (mmdebstrap, chroot, mounts)", file=sys.stderr)
        return 1
    private_mount_namespace()
    try:
        build_in_root(os.path.abspath(args.source), args.build_path, os.path.abspath(args.out))
    except Skip as skip:
        print(f"debian-root: {skip}", file=sys.stderr)
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
