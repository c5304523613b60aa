#!/usr/bin/env python3
"""Checks of the Debian package and of the service's command line.

  lintian  lintian on the package: no error, and every warning's tag is one
           that the README's "Lintian warnings kept" list names.
  unit     systemd-analyze verify (as a user unit) on the unit as the package
           installs it, its program and manual page taken from the package.
  help     --help names every setting of the README's configuration table
           and every key of platform/settings.h that the service's code
           reads, and the folders;
           --version answers the version; an unknown argument is refused.
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

SKIP = 77
UNIT = "usr/lib/systemd/user/tessavo-service.service"


def the_package(package_dir):
    debs = glob.glob(os.path.join(package_dir, "tessavo-service_*.deb"))
    assert len(debs) == 1, f"expected one package in {package_dir}, found {debs}"
    return debs[0]


def readme_section(readme, heading):
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    match = re.search(rf"^#+ {re.escape(heading)}\n(.*?)(?=^#+ |\Z)", text, re.M | re.S)
    assert match, f"README has no section '{heading}'"
    return match.group(1)


def check_lintian(package_dir, readme):
    deb = the_package(package_dir)
    result = subprocess.run(["lintian", "--fail-on", "none", "--pedantic", "--info", deb], text=True,
                            capture_output=True, check=True)
    print(result.stdout, end="")
    tags = [line.split()[0:3] for line in result.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
    errors = [t for t in tags if t[0] == "E:"]
    assert not errors, f"lintian errors: {errors}"
    kept = set(re.findall(r"^- `([a-z0-9.+-]+)`", readme_section(readme, "Lintian warnings kept"), re.M))
    unlisted = sorted({t[2] for t in tags if t[0] == "W:"} - kept)
    assert not unlisted, f"lintian warnings the README does not list with a reason: {unlisted}"
    print(f"lintian: no errors; warnings all listed ({len([t for t in tags if t[0] == 'W:'])})")


def check_unit(package_dir):
    deb = the_package(package_dir)
    with tempfile.TemporaryDirectory(prefix="tessavo-unit-") as work:
        tree = os.path.join(work, "tree")
        subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
        # The unit as installed, its ExecStart pointed into the unpacked tree.
        with open(os.path.join(tree, UNIT)) as f:
            unit = f.read()
        assert re.search(r"^ExecStart=/usr/bin/tessavo-service$", unit, re.M), "ExecStart is not /usr/bin/tessavo-service"
        for line in ["Restart=on-failure", "WantedBy=graphical-session.target", "PartOf=graphical-session.target",
                     "NoNewPrivileges=yes"]:
            assert re.search(rf"^{re.escape(line)}$", unit, re.M), f"the unit lacks {line}"
        status = re.search(r"^RestartPreventExitStatus=(.*)$", unit, re.M)
        assert status and "1" in status.group(1).split(), "exit status 1 (port taken) is not kept from restarts"
        copy = os.path.join(work, "tessavo-service.service")
        with open(copy, "w") as f:
            f.write(unit.replace("ExecStart=/usr/bin/", f"ExecStart={tree}/usr/bin/"))
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, MANPATH=os.path.join(tree, "usr/share/man"))
        result = subprocess.run(["systemd-analyze", "--user", "verify", copy], text=True, capture_output=True, env=env)
        print(result.stdout + result.stderr, end="")
        assert result.returncode == 0 and not (result.stdout + result.stderr).strip(), "systemd-analyze verify complained"
        print("systemd-analyze verify: no complaint")


def settings_the_service_reads(settings_header):
    """Keys declared in platform/settings.h that code of the service (not
    only tests) names; CHANGE_DB_DATE is the service's own record."""
    with open(settings_header) as f:
        declared = dict(re.findall(r'(kSetting\w+)\s*=\s*"([A-Za-z0-9_]+)"', f.read()))
    source_root = os.path.dirname(os.path.dirname(os.path.abspath(settings_header)))
    code = ""
    for module in ["app", "http", "pictures", "platform", "print", "store", "sync"]:
        for path in glob.glob(os.path.join(source_root, module, "*.[ch]*")):
            if os.path.abspath(path) != os.path.abspath(settings_header):
                with open(path, encoding="utf-8", errors="replace") as f:
                    code += f.read()
    return [key for name, key in declared.items() if key != "CHANGE_DB_DATE" and re.search(rf"\b{name}\b", code)]


def check_help(service, readme, settings_header):
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env["HOME"] = "/home/someone"
    result = subprocess.run([service, "--help"], text=True, capture_output=True, env=env, timeout=30)
    assert result.returncode == 0 and not result.stderr, f"--help: status {result.returncode}, {result.stderr}"
    text = result.stdout
    rows = re.findall(r"^\| `([A-Z0-9_]+)` \| `([a-z0-9_]+)` \|", readme_section(readme, "Configuration"), re.M)
    assert rows, "the README's configuration table has no rows"
    missing = [v for pair in rows for v in pair if v not in text]
    missing += [key for key in settings_the_service_reads(settings_header) if key not in text]
    assert not missing, f"--help does not name {missing}"
    for folder in ["/home/someone/.local/share/Vantrelo.Tessavo.V3/data",
                   "/home/someone/.config/Vantrelo.Tessavo.V3/settings.ini"]:
        assert folder in text, f"--help does not name {folder}"
    assert not os.path.exists("/home/someone"), "--help made folders"

    version = subprocess.run([service, "--version"], text=True, capture_output=True, timeout=30)
    assert version.returncode == 0 and re.fullmatch(r"tessavo-service \d+\.\d+\.\d+\S*\n", version.stdout), version
    for wrong in (["--port=1"], ["--help", "extra"], ["run"]):
        refused = subprocess.run([service, *wrong], text=True, capture_output=True, timeout=30)
        assert refused.returncode == 2 and "unknown argument" in refused.stderr and not refused.stdout, (wrong, refused)
    print(f"--help names {len(rows)} settings and both folders; --version: {version.stdout.strip()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("check", choices=["lintian", "unit", "help"])
    parser.add_argument("--package-dir")
    parser.add_argument("--readme")
    parser.add_argument("--service")
    parser.add_argument("--settings-header")
    args = parser.parse_args()
    if args.check == "lintian":
        check_lintian(args.package_dir, args.readme)
    elif args.check == "unit":
        check_unit(args.package_dir)
    else:
        check_help(args.service, args.readme, args.settings_header)
    return 0


if __name__ == "__main__":
    sys.exit(main())
