#!/usr/bin/env python3
"""Crash test: SIGKILL the service in the middle of a large catalogue import
and in the middle of a material unpack, restart it, and check that nothing
committed was lost and that the next update and download complete; and in
the middle of a large paper product import with the keyword index in place,
and check that the index agrees with the table and the search with a plain
LIKE query.

Runs build/tessavo-service (port 3210, so ctest gives it RESOURCE_LOCK
port3210) against the fixture catalogue server with the sample catalogue,
overlaid with a large paper_relation2s feed and a large material archive
made here. Exits 0 when every check holds; prints what failed otherwise.

Usage: crash_recovery_test.py --service BIN --fixtures tests/fixtures
"""
import argparse
import hashlib
import http.client
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import zipfile

RELATIONS = 100_000          # rows of the large paper_relation2s feed
PARTS = 20_000               # rows of the large paper_infos feed
KILL_DELAY = 0.3             # seconds into the large import
# The tables an update pass imports before paper_relation2s.
TABLES_BEFORE = ("kbn_infos", "categories", "paper_size_infos", "paper_infos", "paper_group_infos",
                 "pict_group_infos", "generic_group_infos")
MATERIAL_FILES = 3000        # files of the large material archive
MATERIAL_FILE_BYTES = 20_000
FOLDER = "BIG"               # the material folder of the archive
DATA = "Vantrelo.Tessavo.V3/data"
START_PATIENCE = 240         # seconds to wait for port 3210
TEMP_PREFIX = ".tessavo-unzip-"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)
    print("ok:", message, flush=True)


def wait_for(predicate, timeout, what, interval=0.01):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out waiting for " + what)


class FixtureServer:
    def __init__(self, fixtures, roots):
        args = [sys.executable, os.path.join(fixtures, "catalogue_server.py")]
        for root in roots:
            args += ["--root", root]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        match = re.match(r"PORT (\d+)", line)
        if not match:
            self.stop()
            raise Failure("fixture server did not start")
        self.port = int(match.group(1))

    def requests(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            conn.request("GET", "/__requests")
            return conn.getresponse().read().decode("utf-8").splitlines()
        finally:
            conn.close()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


class Service:
    """build/tessavo-service with its own home; started again after a kill."""

    def __init__(self, binary, home, catalogue_url):
        self.binary = binary
        self.home = home
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ)
        self.env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "share"),
                        XDG_CONFIG_HOME=os.path.join(home, "config"), TESSAVO_CATALOGUE_URL=catalogue_url,
                        TESSAVO_PRINT_PANEL="cancel", TESSAVO_SAVE_PANEL="cancel")
        self.proc = None
        self.port = None
        self.runs = 0

    @property
    def data(self):
        return os.path.join(self.home, "share", DATA)

    def start(self):
        # Port 3210 may be held for a while by another test on this machine.
        give_up = time.monotonic() + START_PATIENCE
        while time.monotonic() < give_up:
            self.runs += 1
            log_path = os.path.join(self.home, "service-%d.log" % self.runs)
            self.log = open(log_path, "w")
            self.proc = subprocess.Popen([self.binary], env=self.env, stderr=self.log, stdout=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.proc.poll() is None:
                with open(log_path) as f:
                    match = re.search(r"PORT = (\d+)", f.read())
                if match:
                    self.port = int(match.group(1))
                    try:
                        self.get("/dbAccess/CHK_DB@probe")  # any reply: the service answers
                        return
                    except OSError:
                        pass
                time.sleep(0.05)
            self.kill()
            time.sleep(1)
        raise Failure("the service does not start (port 3210 busy?)")

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait(10)
        if self.proc:
            self.log.close()

    def get(self, path, timeout=30):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request("GET", path)
            reply = conn.getresponse()
            body = reply.read().decode("utf-8")
            if reply.status != 200:
                raise Failure("%s answered status %d" % (path, reply.status))
            return body
        finally:
            conn.close()

    def progress(self, path):
        body = self.get(path)
        match = re.fullmatch(r"V=(-?\d+)&M=100", body)
        if not match:
            raise Failure("%s answered %r" % (path, body))
        return int(match.group(1))


def offline_copy(service):
    """A copy of the database files of the stopped service, to be read here.

    The service's own files are never opened by this process: what the
    restarted service finds is exactly what the killed one left."""
    assert service.proc.poll() is not None, "the service must be stopped"
    folder = tempfile.mkdtemp(dir=service.home, prefix="copy-")
    for suffix in ("", "-wal"):
        source = os.path.join(service.data, "tsprint.db" + suffix)
        if os.path.exists(source):
            shutil.copyfile(source, os.path.join(folder, "tsprint.db" + suffix))
    return os.path.join(folder, "tsprint.db")


INDEX_PREFIX = "paper_keyword"  # the keyword index's tables, checked by index_disagreement()


def snapshot(path):
    """Every row of every catalogue table (the keyword index left out)."""
    db = sqlite3.connect(path)
    try:
        tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='table'")
                  if not r[0].startswith(INDEX_PREFIX)]
        return {t: set(db.execute('SELECT * FROM "%s"' % t).fetchall()) for t in tables}
    finally:
        db.close()


def index_disagreement(path, folded):
    """None when the keyword index agrees with paper_infos, else what differs.

    Every part is in the full-text table or noted as changed, and every part of
    the full-text table is in the table or noted; once the notes are folded in
    (`folded`) there are none and the full-text table holds exactly the rows."""
    db = sqlite3.connect(path)
    try:
        def missing(rows, other):
            """Rows of `rows` neither in `other` nor noted as changed."""
            return db.execute("SELECT count(*) FROM %s a WHERE NOT EXISTS (SELECT 1 FROM %s b WHERE b.id = a.id)"
                              " AND NOT EXISTS (SELECT 1 FROM paper_keyword_changes c WHERE c.id = a.id)"
                              % (rows, other)).fetchone()[0]
        unseen = missing("paper_infos", "paper_keywords_docsize")
        gone = missing("paper_keywords_docsize", "paper_infos")
        if unseen or gone:
            return "%d parts not in the index, %d indexed parts not in the table" % (unseen, gone)
        if folded:
            noted = db.execute("SELECT count(*) FROM paper_keyword_changes").fetchone()[0]
            if noted:
                return "%d changes not folded in" % noted
            try:
                db.execute("INSERT INTO paper_keywords(paper_keywords, rank) VALUES('integrity-check', 1)")
            except sqlite3.DatabaseError as error:
                return "integrity-check: %s" % error
        return None
    finally:
        db.close()


def like_search(path, keyword):
    """The product numbers the plain LIKE query finds for `keyword`, in the search's order."""
    db = sqlite3.connect(path)
    try:
        return [str(r[0]) for r in db.execute(
            "SELECT mpi.paperInfoId FROM paper_infos mpi INNER JOIN categories mc ON mpi.category_id = mc.categoryId"
            " INNER JOIN paper_size_infos psize ON mpi.paperSizeInfo_id = psize.paperSizeId"
            " WHERE mpi.goods LIKE ?1 OR mpi.searchSelNo LIKE ?1 OR mpi.searchNo LIKE ?1 OR mpi.goodsPartsNo LIKE ?1"
            " OR mpi.goodsDisplayLabel LIKE ?1 ORDER BY mpi.searchSelNo", ("%" + keyword + "%",))]
    finally:
        db.close()


def product_numbers(reply):
    return re.findall(r"<PAPER_GOODS_PNO>([^<]*)</PAPER_GOODS_PNO>", reply)


def write_feed(root, table, element, bodies):
    """The update feed of `table`: one `element` for each of `bodies` (its inner XML)."""
    folder = os.path.join(root, table)
    os.makedirs(folder)
    with open(os.path.join(folder, "getUpdate"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<%s>\n' % table)
        for body in bodies:
            f.write("  <%s>%s</%s>\n" % (element, body, element))
        f.write("</%s>\n" % table)


def write_large_parts_feed(root):
    """PARTS paper parts of the fixture's category 1 and paper size 1, without pictures."""
    write_feed(root, "paper_infos", "paper_info", (
        "<id>%d</id><paperInfoId>%d</paperInfoId><category_id>1</category_id><goods>Crash label %d</goods>"
        "<goodsPartsNo>CP-%06d</goodsPartsNo><searchNo>CP-%06d</searchNo><searchSelNo>CP-%06d</searchSelNo>"
        "<goodsBackFront>なし</goodsBackFront><paperSizeInfo_id>1</paperSizeInfo_id>"
        "<create_at>2025-01-01 00:00:00</create_at><update_at>2025-01-01 00:00:00</update_at>" % (i, i, i, i, i, i)
        for i in range(1, PARTS + 1)))


def integrity(path):
    db = sqlite3.connect(path)
    try:
        return db.execute("PRAGMA integrity_check").fetchone()[0]
    finally:
        db.close()


def write_large_feed(root):
    write_feed(root, "paper_relation2s", "paper_relation2", (
        "<id>%d</id><kbn>3</kbn><goodsPartsNo>LB-%06d</goodsPartsNo><itemId>%d</itemId>"
        "<create_at>2025-01-01 00:00:00</create_at><update_at>2025-01-01 00:00:00</update_at>" % (i, i, i % 97)
        for i in range(1, RELATIONS + 1)))
    version = os.path.join(root, "Ver3", "DeskTop")
    os.makedirs(version)
    with open(os.path.join(version, "verFile_DB.txt"), "w") as f:
        f.write("DB=9")


def write_large_archive(root):
    """The same archive as /sozai4/BIG/image.zip and /sozai4_S/BIG/image.zip; returns name -> sha256."""
    rng = random.Random(7)
    digests = {}
    first = os.path.join(root, "sozai4", FOLDER, "image.zip")
    os.makedirs(os.path.dirname(first))
    with zipfile.ZipFile(first, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for i in range(MATERIAL_FILES):
            name = "pict/p%04d.png" % i
            data = rng.randbytes(MATERIAL_FILE_BYTES)
            digests[name] = hashlib.sha256(data).hexdigest()
            z.writestr(name, data)
    second = os.path.join(root, "sozai4_S", FOLDER, "image.zip")
    os.makedirs(os.path.dirname(second))
    shutil.copyfile(first, second)
    return digests


def material_matches(folder, digests):
    for name, digest in digests.items():
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            return "missing " + name
        with open(path, "rb") as f:
            if hashlib.sha256(f.read()).hexdigest() != digest:
                return "wrong content in " + name
    return None


def leftovers(folder):
    found = []
    for dirpath, _, files in os.walk(folder):
        found += [os.path.join(dirpath, f) for f in files if f.startswith(TEMP_PREFIX)]
    return found


def kill_during_import(service, server, table):
    """Starts an update and kills the service KILL_DELAY after the import of `table` began to write."""
    service.get("/dbAccess/UPDATE_DB")
    wait_for(lambda: any(r.startswith("/%s/getUpdate" % table) for r in server.requests()), 120,
             "the update pass to fetch the large %s table" % table, 0.05)
    wal = os.path.join(service.data, "tsprint.db-wal")
    stamp = lambda: os.stat(wal).st_mtime_ns if os.path.exists(wal) else 0
    fetched = stamp()
    wait_for(lambda: stamp() != fetched, 60, "the large %s import to write" % table, 0.002)
    time.sleep(KILL_DELAY)
    service.kill()


def run(args, work):
    overlay = os.path.join(work, "overlay")
    write_large_feed(overlay)
    write_large_parts_feed(overlay)
    digests = write_large_archive(overlay)
    server = FixtureServer(args.fixtures, [overlay, os.path.join(args.fixtures, "catalogue")])
    service = Service(args.service, os.path.join(work, "home"), "http://127.0.0.1:%d" % server.port)
    try:
        # 0. A catalogue update killed while paper_infos is being imported, the
        # keyword index made beforehand by a search, so that every insert keeps it.
        service.start()
        service.get("/dbAccess/DB_URL")
        service.get("/dbAccess/SEARCH@usage=label")
        kill_during_import(service, server, "paper_infos")
        copy = offline_copy(service)
        check(integrity(copy) == "ok", "integrity_check is ok after the kill during the paper import")
        parts = len(snapshot(copy)["paper_infos"])
        print("the kill left %d of %d paper_infos rows" % (parts, PARTS))
        check(0 < parts < PARTS, "the kill came in the middle of the paper import")
        check(index_disagreement(copy, False) is None,
              "the keyword index agrees with the killed import (%s)" % index_disagreement(copy, False))
        service.start()
        for keyword in ("CP-0001", "crash", "LABEL"):
            found = product_numbers(service.get("/dbAccess/SEARCH@usage=" + keyword))
            check(found == like_search(copy, keyword) and found,
                  "the search for %r after the restart finds what LIKE finds (%d parts)" % (keyword, len(found)))
        service.kill()
        copy = offline_copy(service)
        check(index_disagreement(copy, True) is None,
              "the keyword index holds exactly the table after the first search (%s)" %
              index_disagreement(copy, True))

        # 1. A catalogue update killed while paper_relation2s is being imported.
        # The database is only read here while the service is down.
        service.start()
        service.get("/dbAccess/DB_URL")
        check(service.get("/dbAccess/CHK_DB") == "1", "an update is due")
        kill_during_import(service, server, "paper_relation2s")
        copy = offline_copy(service)
        check(integrity(copy) == "ok", "integrity_check is ok after the kill during the import")
        killed = snapshot(copy)

        # 2. The next update completes.
        service.start()
        service.get("/dbAccess/DB_URL")
        check(service.get("/dbAccess/CHK_DB") == "1", "the unfinished update is due again after the restart")
        service.get("/dbAccess/UPDATE_DB")
        wait_for(lambda: service.progress("/dbAccess/UPDATE_STATUS_DB") == 0, 180, "the update to finish", 0.5)
        # The new version is put in force once the pass has ended.
        wait_for(lambda: not os.path.exists(os.path.join(service.data, "New_verFile_DB.txt")), 30,
                 "the update pass to end", 0.2)
        with open(os.path.join(service.data, "verFile_DB.txt")) as f:
            check(f.read() == "DB=9", "the finished update puts the server's catalogue version in force")
        service.kill()  # to read the database
        copy = offline_copy(service)
        check(integrity(copy) == "ok", "integrity_check is ok after the next update")
        rows_after_update = snapshot(copy)
        imported = len(rows_after_update["paper_relation2s"])
        check(imported == RELATIONS, "the next update imports every row (%d of %d)" % (imported, RELATIONS))

        # What the killed pass had committed: every table before the large one
        # whole, the same rows the complete update gives, and of the large
        # table the rows of a prefix of its feed, each exactly as the feed has it.
        for table in TABLES_BEFORE:
            check(killed[table] == rows_after_update[table] and killed[table],
                  "%s, imported before the kill, is all there" % table)
        relation_ids = sorted(r[0] for r in killed["paper_relation2s"])
        committed = len(relation_ids)
        print("the kill left %d of %d paper_relation2s rows" % (committed, RELATIONS))
        check(0 < committed < RELATIONS, "the kill came in the middle of the import")
        check(relation_ids == list(range(1, committed + 1)), "the rows of the killed import are a prefix of the feed")
        check(killed["paper_relation2s"] <= rows_after_update["paper_relation2s"],
              "each row of the killed import is whole")
        service.start()

        # 3. A material download killed while its archive is being unpacked.
        target = os.path.join(service.data, "sozai4", FOLDER)
        first, last = (os.path.join(target, "pict/p%04d.png" % i) for i in (MATERIAL_FILES // 10, MATERIAL_FILES - 1))
        service.get("/dbAccess/SOZAI_DOWNLOAD@kind=2&folder=%s&id=1" % FOLDER)
        wait_for(lambda: os.path.exists(first), 120, "the unpacking to be under way", 0.0005)
        service.kill()
        check(not os.path.exists(last), "the kill came before the end of the unpacking")
        copy = offline_copy(service)
        check(integrity(copy) == "ok", "integrity_check is ok after the kill during the unpacking")
        check(snapshot(copy) == rows_after_update, "the catalogue is unchanged by the killed download")

        # 4. The next download completes.
        service.start()
        service.get("/dbAccess/SOZAI_DOWNLOAD@kind=2&folder=%s&id=1" % FOLDER)
        wait_for(lambda: service.progress("/dbAccess/SOZAI_TEMP_STATUS_DOWNLOAD") == 0, 120,
                 "the download to finish", 0.2)
        for kind in ("sozai4", "sozai4_S"):
            folder = os.path.join(service.data, kind, FOLDER)
            check(material_matches(folder, digests) is None,
                  "the next download unpacks every file of %s/%s whole (%s)" % (kind, FOLDER,
                                                                               material_matches(folder, digests)))
            check(not os.path.exists(os.path.join(folder, "image.zip")), "the %s archive is deleted" % kind)
        stale = leftovers(os.path.join(service.data, "sozai4"))
        check(not stale, "no temporary file of the killed unpacking is left (%s)" % (stale or "none"))
        service.kill()
        copy = offline_copy(service)
        check(integrity(copy) == "ok", "integrity_check is ok at the end")
        check(snapshot(copy) == rows_after_update, "the catalogue is unchanged by the downloads")
    finally:
        service.kill()
        server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--service", required=True)
    parser.add_argument("--fixtures", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tessavo-crash-")
    try:
        run(args, work)
    except Failure as failure:
        print("FAILED:", failure, flush=True)
        for log in sorted(f for f in os.listdir(os.path.join(work, "home")) if f.endswith(".log")):
            with open(os.path.join(work, "home", log)) as f:
                tail = [l for l in f.read().splitlines() if "checkIndex=" not in l][-15:]
            print("--- %s (last lines)" % log, *tail, sep="\n")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("crash recovery: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
