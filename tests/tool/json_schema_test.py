"""Every JSON document the tool writes, from real runs, against the schemas
in schemas/ (Debian's python3-jsonschema). Each case runs the built tool;
a document that does not parse or does not match fails the test.

    json_schema_test.py TOOL SCHEMA_DIR FIXTURE_DIR WORK_DIR
"""

import csv
import io
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import jsonschema

TOOL, SCHEMAS, FIXTURES, WORK = (Path(a) for a in sys.argv[1:5])
del sys.argv[1:5]
os.environ["CORELOG_REPEATS"] = "all"


def load_schemas():
    """The validators, with the references between the files resolved."""
    documents = {p.name: json.loads(p.read_text()) for p in SCHEMAS.glob("*.schema.json")}
    for document in documents.values():
        jsonschema.Draft202012Validator.check_schema(document)
    try:
        from referencing import Registry, Resource
        registry = Registry().with_resources(
            (document["$id"], Resource.from_contents(document)) for document in documents.values())
        return {name: jsonschema.Draft202012Validator(document, registry=registry)
                for name, document in documents.items()}
    except (ImportError, TypeError):  # jsonschema before 4.18, as Debian 12 has it
        store = {document["$id"]: document for document in documents.values()}
        return {name: jsonschema.Draft202012Validator(
                    document, resolver=jsonschema.RefResolver.from_schema(document, store=store))
                for name, document in documents.items()}


VALIDATORS = load_schemas()


def run(*args, stdin=None):
    done = subprocess.run([str(TOOL), *map(os.fsdecode, args)], input=stdin, capture_output=True,
                          timeout=120)
    return done.returncode, done.stdout, done.stderr


def parse(data):
    """Strict JSON from bytes that must be UTF-8."""
    return json.loads(data.decode("utf-8"))


class Documents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        WORK.mkdir(parents=True, exist_ok=True)
        for old in WORK.iterdir():
            old.unlink()
        cls.sample = WORK / "sample.fss"
        cls.key = WORK / "sample.fss.key"
        status, _, err = run("sample", "-o", cls.sample)
        assert status == 0, err
        cls.sample_bytes = cls.sample.read_bytes()

    def valid(self, schema, document):
        errors = sorted(VALIDATORS[schema].iter_errors(document), key=str)
        self.assertEqual([], [e.message for e in errors], json.dumps(document)[:400])
        return document

    def test_schemas_reject_what_they_should(self):
        # The schemas are not vacuous: real documents with one fault fail.
        _, out, _ = run("info", self.sample, "--json")
        info = parse(out)
        faults = [
            ("info.schema.json", dict(info, schema=2)),
            ("info.schema.json", {k: v for k, v in info.items() if k != "error"}),
            ("info.schema.json", dict(info, frames=[dict(info["frames"][0], time="yesterday")])),
            ("info.schema.json", dict(info, frames=[dict(info["frames"][1], items={"x": 1})])),
            ("info.schema.json", dict(info, skipped=[{"offset": 88, "length": 0, "reason": "x"}])),
            ("info.schema.json", dict(info, breaks=[{"frame": 3, "kind": "damage",
                                                     "frame_id_before": 2, "frame_id_after": 0,
                                                     "time_before": 0, "time_after": 0}])),
            ("info.schema.json", {k: v for k, v in info.items() if k != "stream_segments"}),
            # The video segments are a list, each starting at a frame.
            ("info.schema.json", dict(info, video=info["video"][0])),
            ("info.schema.json", dict(info, video=[{"frame": 0, "error": "x"}])),
            ("info.schema.json",
             dict(info, video=[{k: v for k, v in info["video"][0].items() if k != "from_frame"}])),
        ]
        _, out, _ = run("userdata", self.sample, "--json")
        line = parse(out.splitlines()[0])
        faults += [
            # A required member misspelt is missing.
            ("userdata-line.schema.json",
             dict({k: v for k, v in line.items() if k != "frame_id"}, frameid=line["frame_id"])),
            ("userdata-line.schema.json", {k: v for k, v in line.items() if k != "seconds"}),
            ("userdata-line.schema.json", dict(line, type="lpr")),
        ]
        _, out, _ = run("info", WORK / "no-such.fss", "--json")
        failure = parse(out)
        faults += [
            ("info.schema.json", dict(failure, error=None)),
            ("info.schema.json", dict(failure, command="extract")),
            ("extract-summary.schema.json", failure),
            ("info.schema.json",
             dict({k: v for k, v in failure.items() if k != "error"}, eror=failure["error"])),
        ]
        faults += [
            ("info.schema.json",
             dict({k: v for k, v in info.items() if k != "totals"}, total=info["totals"])),
            ("info.schema.json",
             dict(info, frames=[{("offst" if k == "offset" else k): v
                                 for k, v in info["frames"][0].items()}])),
        ]
        # With --fields, the frames hold the members named, and only names of
        # members; without it, every member.
        _, out, _ = run("info", self.sample, "--json", "--fields", "time,items")
        chosen = parse(out)
        faults += [
            ("info.schema.json", dict(chosen, fields=["bogus"])),
            ("info.schema.json", dict(chosen, fields=[])),
            ("info.schema.json", dict(chosen, frames=[{"bogus": 1}])),
            ("info.schema.json", dict(chosen, frames=[{}])),
            ("info.schema.json", {k: v for k, v in chosen.items() if k != "fields"}),
        ]
        for schema, document in faults:
            with self.subTest(schema=schema, document=json.dumps(document)[:120]):
                self.assertFalse(VALIDATORS[schema].is_valid(document))
        # Members added within one schema version leave documents valid, at
        # the top and inside, in the command's document and a failure's.
        added = [
            ("info.schema.json", dict(info, added=1)),
            ("info.schema.json", dict(info, frames=[dict(info["frames"][0], added=True)])),
            ("info.schema.json", dict(info, video=[dict(info["video"][0], added="x")])),
            ("info.schema.json", dict(info, totals=dict(info["totals"], added=0))),
            ("userdata-line.schema.json", dict(line, added=[1])),
            ("info.schema.json", dict(failure, added=None)),
            ("info.schema.json", dict(failure, error=dict(failure["error"], added=2))),
        ]
        for schema, document in added:
            with self.subTest(schema=schema, added=json.dumps(document)[:120]):
                self.valid(schema, document)

    def test_info(self):
        cases = [
            ("plain", [self.sample], None, 0),
            ("with the key", [self.sample, "--key-file", self.key], None, 0),
            # A key that fits none of the encrypted frames fails the run.
            ("wrong key", [self.sample, "--key-env", "FS_WRONG"], None, 1),
            ("standard input", ["-"], self.sample_bytes, 0),
            ("some frames", [self.sample, "--frames", "2:5"], None, 0),
            ("damaged", ["-"], self.sample_bytes[:3000], 1),
            # The cut frame and the second copy's stream header are skipped.
            ("damaged, with --resync", ["-", "--resync"],
             self.sample_bytes[:3000] + self.sample_bytes, 4),
            # The frames again, without a stream header: the ids restart.
            ("a break in the ids", ["-"], self.sample_bytes + self.sample_bytes[88:], 0),
            ("summary", [self.sample, "--summary"], None, 0),
            ("summary of a damaged stream", ["-", "--summary"], self.sample_bytes[:3000], 1),
            ("fields chosen", [self.sample, "--fields", "nal_types,index,user_data"], None, 0),
            ("fields chosen, damaged", ["-", "--fields", "time"], self.sample_bytes[:3000], 1),
        ]
        os.environ["FS_WRONG"] = "not-the-key"
        for name, args, stdin, status in cases:
            with self.subTest(name):
                got, out, err = run("info", *args, "--json", stdin=stdin)
                self.assertEqual(status, got, err)
                doc = self.valid("info.schema.json", parse(out))
                self.assertEqual(status not in (0, 4), doc["error"] is not None)
                self.assertEqual("--resync" in args, "skipped" in doc)
                self.assertEqual(name == "a break in the ids", len(doc["breaks"]) > 0)
                self.assertEqual(name == "damaged, with --resync", len(doc["stream_segments"]) > 0)
                self.assertEqual("--summary" not in args, "frames" in doc)
                if "--fields" in args:
                    names = args[args.index("--fields") + 1].split(",")
                    self.assertEqual(names, doc["fields"])
                    self.assertTrue(all(list(f) == names for f in doc["frames"]))
        # A segment whose SPS cannot be read, after one that can.
        _, out, _ = run("info", self.sample, "--json")
        info = parse(out)
        self.valid("info.schema.json",
                   dict(info, video=info["video"] + [{"from_frame": 5, "error": "cut short"}]))
        # The frames of the damaged document are those before the damage.
        _, out, _ = run("info", "-", "--json", stdin=self.sample_bytes[:3000])
        doc = parse(out)
        self.assertEqual([0, 1], [f["index"] for f in doc["frames"]])
        self.assertEqual(2973, doc["error"]["offset"])

    def test_field_names_agree(self):
        # The names --fields takes are the members of a frame and the CSV's
        # header row, in the same order; the schema knows each of them.
        _, out, _ = run("info", self.sample, "--json")
        members = list(parse(out)["frames"][0])
        status, out, err = run("info", self.sample, "--csv")
        self.assertEqual(0, status, err)
        rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline="")))
        self.assertEqual(members, rows[0])
        self.assertEqual(9, len(rows))
        schema = json.loads((SCHEMAS / "info.schema.json").read_text())
        self.assertEqual(members, schema["$defs"]["field_name"]["enum"])
        self.assertEqual(set(members), set(schema["$defs"]["frame_members"]["properties"]))

    def test_userdata_lines(self):
        for name, args in [("plain", []), ("with the key", ["--key-file", self.key]),
                           ("one type", ["--type", "lpr"])]:
            with self.subTest(name):
                status, out, err = run("userdata", self.sample, "--json", *args)
                self.assertEqual(0, status, err)
                lines = out.splitlines()
                self.assertTrue(lines)
                for line in lines:
                    self.valid("userdata-line.schema.json", parse(line))

    def test_summaries(self):
        out_file = WORK / "out.fss"
        cases = [
            ("decrypt", "decrypt-summary.schema.json",
             ["decrypt", self.sample, "-o", out_file, "--key-file", self.key, "--json", "-f"], 0),
            ("decrypt with a wrong key", "decrypt-summary.schema.json",
             ["decrypt", self.sample, "-o", out_file, "--key-env", "FS_WRONG", "--json", "-f"], 1),
            ("decrypt keeping failed frames", "decrypt-summary.schema.json",
             ["decrypt", self.sample, "-o", out_file, "--key-env", "FS_WRONG", "--json", "-f",
              "--keep-failed"], 3),
            ("pack h264", "pack-summary.schema.json",
             ["pack", FIXTURES / "h264_raw.264", "-o", out_file, "--json", "-f",
              "--start-time", "1700000000"], 0),
            ("pack h265 encrypted", "pack-summary.schema.json",
             ["pack", FIXTURES / "h265_raw.265", "-o", out_file, "--json", "-f", "--key-file",
              self.key], 0),
            ("extract", "extract-summary.schema.json",
             ["extract", self.sample, "-o", WORK / "out.264", "--json", "-f", "--key-file",
              self.key], 0),
            ("extract from the key frame before a selection", "extract-summary.schema.json",
             ["extract", self.sample, "-o", WORK / "out.264", "--json", "-f", "--key-file",
              self.key, "--frames", "3:5"], 0),
            ("decrypt from the key frame before a selection", "decrypt-summary.schema.json",
             ["decrypt", self.sample, "-o", out_file, "--key-file", self.key, "--json", "-f",
              "--frames", "3:5"], 0),
            ("extract without the encrypted frames", "extract-summary.schema.json",
             ["extract", self.sample, "-o", WORK / "out.264", "--json", "-f",
              "--skip-encrypted"], 0),
        ]
        os.environ["FS_WRONG"] = "not-the-key"
        for name, schema, args, status in cases:
            with self.subTest(name):
                got, out, err = run(*args)
                self.assertEqual(status, got, err)
                doc = self.valid(schema, parse(out))
                self.assertEqual(status == 1, doc["error"] is not None)
        # With OUT on standard output the summary goes to standard error.
        status, out, err = run("decrypt", self.sample, "-o", "-", "--key-file", self.key,
                               "--json")
        self.assertEqual(0, status)
        self.valid("decrypt-summary.schema.json", parse(err))
        self.assertEqual(len(self.sample_bytes), len(out))

    def test_failure_documents(self):
        # Every command with --json writes one document with "error" when it
        # fails, also before its first frame: where its document goes.
        os.environ.pop("FS_UNSET", None)
        missing = WORK / "no-such.fss"
        out_file = WORK / "failed.out"
        full = "/dev/full" if os.path.exists("/dev/full") else None
        cases = [
            ("info, no such file", "info.schema.json", ["info", missing, "--json"], 1, "out"),
            ("info, a selection of nothing", "info.schema.json",
             ["info", self.sample, "--frames", "8", "--json"], 2, "out"),
            ("info, a wrong --codec", "info.schema.json",
             ["info", self.sample, "--codec", "vp9", "--json"], 2, "out"),
            ("userdata, no such file", "userdata-line.schema.json",
             ["userdata", missing, "--json"], 1, "out"),
            ("decrypt, a key that cannot be read", "decrypt-summary.schema.json",
             ["decrypt", self.sample, "-o", out_file, "--key-env", "FS_UNSET", "--json"], 2,
             "out"),
            ("decrypt to standard output, no such file", "decrypt-summary.schema.json",
             ["decrypt", missing, "-o", "-", "--key-file", self.key, "--json"], 1, "err"),
            ("extract, an encrypted frame without a key", "extract-summary.schema.json",
             ["extract", self.sample, "-o", out_file, "--json"], 2, "out"),
            ("extract, a selection of nothing", "extract-summary.schema.json",
             ["extract", self.sample, "-o", out_file, "--time", "2030-01-01T00:00:00Z/",
              "--json"], 2, "out"),
            ("pack, a wrong --codec", "pack-summary.schema.json",
             ["pack", FIXTURES / "h264_raw.264", "-o", out_file, "--codec", "vp9", "--json"], 2,
             "out"),
            ("pack, a --codec the stream contradicts", "pack-summary.schema.json",
             ["pack", FIXTURES / "h264_raw.264", "-o", out_file, "--codec", "h265", "--json"], 1,
             "out"),
        ]
        if full:
            cases.append(("pack to a full disk", "pack-summary.schema.json",
                          ["pack", FIXTURES / "h264_raw.264", "-o", full, "--json"], 1, "out"))
        for name, schema, args, status, where in cases:
            with self.subTest(name):
                got, out, err = run(*args)
                self.assertEqual(status, got, err)
                if where == "out" and schema != "userdata-line.schema.json":
                    document = out  # all of standard output
                else:
                    # The last line: a message comes before it on standard
                    # error, items before it from userdata.
                    lines = (out if where == "out" else err).splitlines()
                    self.assertTrue(lines)
                    document = lines[-1]
                doc = self.valid(schema, parse(document))
                self.assertIsNotNone(doc["error"])
                # The message is the line on standard error, after the
                # tool's name, whatever kind of failure it was.
                self.assertIn(("framescope: " + doc["error"]["message"] + "\n").encode(), err)
                self.assertFalse(out_file.exists())

    def test_names_that_are_not_utf8(self):
        if os.name != "posix":
            self.skipTest("file names are bytes on POSIX only")
        odd = WORK / os.fsdecode(b"odd-\xff\xfe-name.fss")
        odd.write_bytes(self.sample_bytes[:3000])
        status, out, err = run("info", odd, "--json")
        self.assertEqual(1, status, err)
        doc = self.valid("info.schema.json", parse(out))
        # Each byte that is not UTF-8 is one U+FFFD.
        self.assertIn("odd-\ufffd\ufffd-name.fss", doc["error"]["message"])
        status, out, err = run("decrypt", odd, "-o", WORK / "o.fss", "--key-file", self.key,
                               "--json")
        self.assertEqual(1, status)
        self.valid("decrypt-summary.schema.json", parse(out))

    def test_several_files_as_json_lines(self):
        # A folder (odd names, a damaged file in the middle) and a missing
        # file: one line per document, each with its "file", in order.
        with tempfile.TemporaryDirectory() as folder:
            folder = Path(folder)
            names = ["a.fss", "b damaged.fss", "c.fss"]
            if os.name == "posix":
                names.append(os.fsdecode(b"d-\xff-name.fss"))
            for name in names:
                data = self.sample_bytes[:3000] if "damaged" in name else self.sample_bytes
                (folder / name).write_bytes(data)
            missing = folder.parent / (folder.name + "-missing.fss")
            expected = [str(folder / name) for name in sorted(names)] + [str(missing)]
            shown = [name.replace(os.fsdecode(b"\xff"), "\ufffd") for name in expected]
            status, out, err = run("info", "--json", "-r", folder, missing, "--jobs", "3")
            self.assertEqual(1, status, err)
            docs = [self.valid("info.schema.json", parse(line)) for line in out.splitlines()]
            self.assertEqual(shown, [doc["file"] for doc in docs])
            errors = [doc["error"] is not None for doc in docs]
            self.assertEqual([False, True, False] + [False] * (len(names) - 3) + [True], errors)
            self.assertEqual("info", docs[-1]["command"])  # the missing file's failure document
            self.assertEqual(8, docs[0]["totals"]["frames"])
            for choice in (["--summary"], ["--fields", "index,frame_id"]):
                status, out, err = run("info", "--json", *choice, folder / "a.fss", missing)
                self.assertEqual(1, status, err)
                docs = [self.valid("info.schema.json", parse(line)) for line in out.splitlines()]
                self.assertEqual([shown[0], shown[-1]], [doc["file"] for doc in docs])
                self.assertEqual(choice == ["--summary"], "frames" not in docs[0])

            status, out, err = run("userdata", "--json", "-r", folder, missing, "--type", "time")
            self.assertEqual(1, status, err)
            lines = [self.valid("userdata-line.schema.json", parse(line))
                     for line in out.splitlines()]
            files = []
            for line in lines:
                if not files or files[-1] != line["file"]:
                    files.append(line["file"])
            self.assertEqual(shown, files)
            failed = [line["file"] for line in lines if "error" in line]
            self.assertEqual([shown[1], shown[-1]], failed)

    def test_interrupted_document_is_closed(self):
        if os.name != "posix":
            self.skipTest("sends SIGINT")
        fifo = WORK / "input.fifo"
        os.mkfifo(fifo)
        child = subprocess.Popen([str(TOOL), "info", str(fifo), "--json"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with open(fifo, "wb") as writer:
            writer.write(self.sample_bytes[:3000])  # the header and two frames
            writer.flush()
            time.sleep(0.5)
            child.send_signal(signal.SIGINT)
            out, err = child.communicate(timeout=30)
        self.assertEqual(130, child.returncode, err)
        doc = self.valid("info.schema.json", parse(out))
        self.assertIn("interrupted", doc["error"]["message"])
        self.assertEqual(2, len(doc["frames"]))


if __name__ == "__main__":
    unittest.main(verbosity=1)
