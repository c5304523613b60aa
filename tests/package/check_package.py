#!/usr/bin/env python3
"""Checks of the Debian package and of the service's command line.

  lintian      lintian --pedantic on the .changes (source and binary
               packages): no error, and every warning, info or pedantic
               tag is one that the README's "Lintian tags kept" list names.
  unit         systemd-analyze verify (as a user unit) on the unit as the
               package installs it, its program and manual page taken from
               the package.
  hardening    hardening-check on the program and the modules, and blhc on
               the build log (scripts/package.sh writes it beside the .deb).
  autostart    the XDG autostart entry: desktop-file-validate; systemd's
               autostart generator (GNOME, KDE Plasma) leaves it out; its
               command starts the unit only while the unit is enabled.
  reproducible a second build by scripts/package.sh, in another folder at
               another time (other time zone and umask), gives the same bytes.
  builddeps    every Build-Depends of debian/control is in the project's
               package lists (scripts/packages/), so that scripts/install-deps.sh
               gives a developer what a build on their machine needs.
  help     --help names every setting of the README's configuration table
           and every key of platform/settings.h that the service's code
           reads, and the folders;
           --version answers the version; an unknown argument is refused.
"""

import argparse
import glob
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
from debian_root import build_depends  # noqa: E402

SKIP = 77
UNIT = "usr/lib/systemd/user/tessavo-service.service"
AUTOSTART = "etc/xdg/autostart/tessavo-service.desktop"
PROGRAM = "usr/bin/tessavo-service"
MODULES = "usr/lib/tessavo-service"
# Fortifiable calls that a module may make unprotected: the copies inlined
# from libstdc++ (std::string, std::vector), whose sizes are known only at
# run time, so that the compiler cannot check them.
MODULE_UNFORTIFIED_ALLOWED = {"memcpy", "memmove"}
# Where the reproducibility check builds its second package.
SECOND_BUILD_PATH = "/srv/packager/another-tree/tessavo-service"


def the_file(package_dir, pattern):
    found = glob.glob(os.path.join(package_dir, pattern))
    assert len(found) == 1, f"expected one {pattern} in {package_dir}, found {found}"
    return found[0]


def the_package(package_dir):
    return the_file(package_dir, "tessavo-service_*.deb")


def unpacked(deb, work):
    tree = os.path.join(work, "tree")
    subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
    return tree


def readme_section(readme, heading):
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    match = re.search(rf"^#+ {re.escape(heading)}\n(.*?)(?=^#+ |\Z)", text, re.M | re.S)
    assert match, f"README has no section '{heading}'"
    return match.group(1)


def check_lintian(package_dir, readme):
    changes = the_file(package_dir, "tessavo-service_*.changes")
    result = subprocess.run(["lintian", "--fail-on", "none", "--pedantic", "--info", changes], text=True,
                            capture_output=True, check=True)
    print(result.stdout, end="")
    tags = [line.split()[0:3] for line in result.stdout.splitlines() if re.match(r"^[EWIP]: ", line)]
    errors = [t for t in tags if t[0] == "E:"]
    assert not errors, f"lintian errors: {errors}"
    kept = set(re.findall(r"^- `([a-z0-9.+-]+)`", readme_section(readme, "Lintian tags kept"), re.M))
    unlisted = sorted({t[2] for t in tags} - kept)
    assert not unlisted, f"lintian tags the README does not list with a reason: {unlisted}"
    print(f"lintian: no errors; every tag listed ({len(tags)})")


def check_unit(package_dir):
    with tempfile.TemporaryDirectory(prefix="tessavo-unit-") as work:
        tree = unpacked(the_package(package_dir), work)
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


def hardening_report(files, extra=()):
    """hardening-check -v on `files`: {file: {check: (verdict, [unprotected functions])}}."""
    result = subprocess.run(["hardening-check", "-v", *extra, *files], text=True, capture_output=True)
    print(result.stdout + result.stderr, end="")
    report, current, check = {}, None, None
    for line in result.stdout.splitlines():
        if not line.startswith((" ", "\t")) and line.endswith(":"):
            current = report.setdefault(line[:-1], {})
        elif line.startswith("\tunprotected: "):
            current[check][1].append(line.split(": ", 1)[1])
        elif line.startswith(" ") and ": " in line:
            check, verdict = line.strip().split(": ", 1)
            current[check] = (verdict, [])
    return report


def check_hardening(package_dir):
    with tempfile.TemporaryDirectory(prefix="tessavo-hardening-") as work:
        tree = unpacked(the_package(package_dir), work)
        program = os.path.join(tree, PROGRAM)
        modules = sorted(glob.glob(os.path.join(tree, MODULES, "*.so")))
        assert len(modules) >= 3, f"modules missing from the package: {modules}"
        failed = []
        for path, checks in hardening_report([program, *modules]).items():
            for check, (verdict, unprotected) in checks.items():
                if not verdict.startswith("no") or "(ignored)" in verdict:
                    continue
                module_copies_only = (path != program and check == "Fortify Source functions"
                                      and set(unprotected) <= MODULE_UNFORTIFIED_ALLOWED)
                if not module_copies_only:
                    failed.append(f"{os.path.relpath(path, tree)}: {check}: {verdict} {unprotected}")
        assert not failed, "hardening-check:\n" + "\n".join(failed)
        print("hardening-check: the program passes every check; the modules every check but fortify, "
              f"where they call only {sorted(MODULE_UNFORTIFIED_ALLOWED)} with run-time sizes")

        build_log = the_file(package_dir, "tessavo-service_*.build")
        blhc = subprocess.run(["blhc", "--all", build_log], text=True, capture_output=True)
        assert blhc.returncode == 0 and not blhc.stdout.strip(), f"blhc:\n{blhc.stdout}{blhc.stderr}"
        # The same log with one compile line's stack protector taken out must
        # fail: blhc read the compile lines (a log it cannot parse passes).
        with open(build_log) as f:
            text = f.read()
        compile_line = next(line for line in text.splitlines() if " -c " in line and "tessavo_platform" in line)
        broken = os.path.join(work, "broken.build")
        with open(broken, "w") as f:
            f.write(text.replace(compile_line, compile_line.replace(" -fstack-protector-strong", ""), 1))
        control = subprocess.run(["blhc", "--all", broken], text=True, capture_output=True)
        assert control.returncode != 0 and "fstack-protector-strong" in control.stdout, \
            f"blhc did not see a compile line without the stack protector:\n{control.stdout}"
        print("blhc: no missing flag in the build log")


def desktop_exec(entry_text):
    """The Exec line of a desktop entry, split as the desktop entry format quotes
    (double quotes only)."""
    line = re.search(r"^Exec=(.*)$", entry_text, re.M).group(1)
    return shlex.split(line)


def check_autostart(package_dir):
    with tempfile.TemporaryDirectory(prefix="tessavo-autostart-") as work:
        tree = unpacked(the_package(package_dir), work)
        entry = os.path.join(tree, AUTOSTART)
        result = subprocess.run(["desktop-file-validate", entry], text=True, capture_output=True)
        assert result.returncode == 0 and not (result.stdout + result.stderr).strip(), \
            f"desktop-file-validate:\n{result.stdout}{result.stderr}"
        with open(entry) as f:
            text = f.read()

        # Where systemd runs the autostart entries (GNOME, KDE Plasma), the
        # unit comes with graphical-session.target: the generator must make no
        # second starter. Without the key that says so, it would make one.
        generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator"
        for label, content, wanted in [("as packaged", text, False),
                                       ("without X-systemd-skip", re.sub(
                                           r"^X-systemd-skip=.*\n", "", text, flags=re.M), True)]:
            config = os.path.join(work, label.replace(" ", "-"), "xdg")
            os.makedirs(os.path.join(config, "autostart"))
            with open(os.path.join(config, "autostart", "tessavo-service.desktop"), "w") as f:
                f.write(content)
            generated = os.path.join(work, label.replace(" ", "-"), "generated")
            os.makedirs(generated)
            env = dict(os.environ, XDG_CONFIG_DIRS=config, XDG_CONFIG_HOME=os.path.join(work, "no-home"))
            subprocess.run([generator, generated, generated, generated], check=True, env=env)
            units = glob.glob(os.path.join(generated, "app-tessavo*autostart.service"))
            assert bool(units) == wanted, f"autostart generator, entry {label}: made {units}"
        print("systemd's autostart generator leaves the entry out (graphical-session.target starts the unit)")

        # Elsewhere the session manager runs Exec: the unit is started, once,
        # only while systemctl --user calls it enabled (not masked or
        # disabled). systemctl stands in for the user's manager: it answers
        # is-enabled for real, from the unpacked tree's global unit state, and
        # records every call.
        command = desktop_exec(text)
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        calls = os.path.join(work, "calls")
        systemctl = shutil.which("systemctl")
        with open(os.path.join(bin_dir, "systemctl"), "w") as f:
            f.write(f'#!/bin/sh\necho "$*" >>"$CALLS"\n'
                    f'case " $* " in *" is-enabled "*)\n'
                    f'  exec {systemctl} $(echo "$*" | sed "s|--user|--global --root=$TREE|");;\nesac\n')
        os.chmod(os.path.join(bin_dir, "systemctl"), 0o755)
        unit = "tessavo-service.service"
        for state, change, starts in [("enabled", ["enable"], True), ("masked", ["mask"], False),
                                      ("disabled", ["unmask", "disable"], False)]:
            for verb in change:
                subprocess.run([systemctl, "--global", f"--root={tree}", "--quiet", verb, unit], check=True)
            if os.path.exists(calls):
                os.remove(calls)
            env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", CALLS=calls, TREE=tree)
            subprocess.run(command, env=env, capture_output=True)
            with open(calls) as f:
                made = f.read().splitlines()
            started = [c for c in made if " start " in f" {c} "]
            assert started == ([f"--user start {unit}"] if starts else []), f"unit {state}: the entry ran {made}"
        print("the entry's command starts the unit once when enabled, never when masked or disabled")


def check_build_depends(control, package_lists):
    wanted = {re.match(r"\s*([a-z0-9][a-z0-9.+-]*)", part).group(1) for part in build_depends(control).split(",")}
    listed = set()
    for path in glob.glob(os.path.join(package_lists, "*.txt")):
        with open(path) as f:
            listed |= {line.split("#")[0].split()[0] for line in f if line.split("#")[0].strip()}
    # debhelper-compat is a virtual package of debhelper.
    missing = sorted(wanted - listed - {"debhelper-compat"})
    assert "debhelper" in listed, "debhelper is in no package list"
    assert not missing, f"Build-Depends that no list in {package_lists} names: {missing}"
    print(f"the {len(wanted)} Build-Depends are all in the package lists")


def deb_hashes(folder):
    return {re.sub(r"_[^_]+_[^_]+\.deb$", "", os.path.basename(p)): hashlib.sha256(open(p, "rb").read()).hexdigest()
            for p in glob.glob(os.path.join(folder, "*.deb"))}


def check_reproducible(package_dir, package_script):
    first = deb_hashes(package_dir)
    assert "tessavo-service" in first, f"no package in {package_dir}"
    # Another time: at least a second after the first package was written.
    built_at = os.path.getmtime(the_package(package_dir))
    while time.time() < built_at + 2:
        time.sleep(built_at + 2 - time.time())
    with tempfile.TemporaryDirectory(prefix="tessavo-second-build-", dir="/var/tmp") as out:
        env = dict(os.environ, PACKAGE_OUT_DIR=out, PACKAGE_BUILD_PATH=SECOND_BUILD_PATH, TZ="Pacific/Chatham")
        if os.geteuid() == 0:
            env["PACKAGE_CLEAN_ROOT"] = "1"
        result = subprocess.run([package_script], env=env, text=True, capture_output=True,
                                preexec_fn=lambda: os.umask(0o002))
        if result.returncode == SKIP:
            print(f"reproducible: skipped: {result.stderr}")
            sys.exit(SKIP)
        assert result.returncode == 0, f"second build failed:\n{result.stdout}{result.stderr}"
        second = deb_hashes(out)
        for name in sorted(first):
            print(f"{name}: {first[name]} (first build)\n{' ' * len(name)}  {second.get(name)} "
                  f"(second build, {SECOND_BUILD_PATH})")
        if first != second:
            report = ["the two builds differ; files that differ:"]
            for name in first:
                with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
                    trees = [unpacked(glob.glob(os.path.join(d, f"{name}_*.deb"))[0], w)
                             for d, w in ((package_dir, a), (out, b))]
                    listing = subprocess.run(["diff", "-r", "-q", *trees], text=True, capture_output=True)
                    report.append(listing.stdout)
            raise AssertionError("\n".join(report))
        print("reproducible: both builds are the same bytes")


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
    parser.add_argument("check", choices=["lintian", "unit", "hardening", "autostart", "reproducible", "builddeps", "help"])
    parser.add_argument("--package-dir")
    parser.add_argument("--readme")
    parser.add_argument("--service")
    parser.add_argument("--settings-header")
    parser.add_argument("--package-script")
    parser.add_argument("--control")
    parser.add_argument("--package-lists")
    args = parser.parse_args()
    if args.check == "lintian":
        check_lintian(args.package_dir, args.readme)
    elif args.check == "unit":
        check_unit(args.package_dir)
    elif args.check == "hardening":
        check_hardening(args.package_dir)
    elif args.check == "autostart":
        check_autostart(args.package_dir)
    elif args.check == "reproducible":
        check_reproducible(args.package_dir, args.package_script)
    elif args.check == "builddeps":
        check_build_depends(args.control, args.package_lists)
    else:
        check_help(args.service, args.readme, args.settings_header)
    return 0


if __name__ == "__main__":
    sys.exit(main())
