#!/usr/bin/env python3
"""The package's autopkgtest (debian/tests/) on a fresh Debian 12 root.

autopkgtest takes the source and binary packages from the .changes that
scripts/package.sh wrote, and runs on a throw-away overlay of the cached base
root (packaging/debian_root.py) through its chroot runner, which needs no
systemd init: it installs the package and the tests' Depends with apt, then
runs each test as its control file says. Skipped (exit 77) without root, or
without network and cache.
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
from debian_root import (Skip, base_root, bring_downloads, keep_downloads, mount_root,  # noqa: E402
                         private_mount_namespace, run, unmount_root)

SKIP = 77


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package-dir", required=True, help="folder of the built package (scripts/package.sh)")
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("autopkgtest: needs root (chroot, mounts): skipped")
        return SKIP
    private_mount_namespace()
    changes = glob.glob(os.path.join(os.path.abspath(args.package_dir), "tessavo-service_*.changes"))
    assert len(changes) == 1, f"expected one .changes in {args.package_dir}, found {changes}"
    with tempfile.TemporaryDirectory(prefix="tessavo-autopkgtest-", dir="/var/tmp") as work:
        try:
            base, archives = base_root()
        except Skip as skip:
            print(f"autopkgtest: skipped: {skip}")
            return SKIP
        root = mount_root([base], work)
        try:
            bring_downloads(archives, root)
            run(["mount", "-t", "proc", "proc", root + "/proc"])
            result = subprocess.run(["autopkgtest", "--output-dir", os.path.join(work, "output"), changes[0],
                                     "--", "chroot", root], text=True)
            keep_downloads(root, archives)
            run(["umount", root + "/proc"])
        finally:
            unmount_root(work)
    # 0: all passed; 2: some skipped, none failed; 8: no tests.
    assert result.returncode == 0, f"autopkgtest ended with status {result.returncode}"
    print("autopkgtest: every test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
