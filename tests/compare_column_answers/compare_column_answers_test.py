#!/usr/bin/env python3
"""scripts/compare-column-answers over a corpus of two small manifests, with stand-ins for tovek
that answer alike or differ in one column, in standard error or in the exit code."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "compare-column-answers")

# A stand-in for `tovek column upstream`: one record a model named on standard input. VARIANT
# chooses how it departs from the plain answer; it notes its environment beside itself.
STAND_IN = r'''#!/usr/bin/env python3
import json, os, sys
VARIANT = "@VARIANT@"
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "seen-" + VARIANT), "a") as f:
    f.write(json.dumps({"cwd_entries": os.listdir("."), "home": os.environ.get("HOME"),
                        "tovek_vars": sorted(k for k in os.environ if k.startswith("TOVEK_"))}) + "\n")
args = sys.argv[1:]
fmt = args[args.index("-o") + 1]
manifest = args[args.index("--manifest-path") + 1]
records = []
for line in sys.stdin.read().split():
    name = line.split(".")[-1]
    source = "raw.t2" if VARIANT == "column" and name == "m2" and "alpha" in manifest else "raw.t"
    records.append({"model": name, "traced_columns": 2, "total_columns": 2, "columns": [
        {"column": "c1", "transformation": "direct", "sources": [{"table": "raw.t", "column": "c1"}]},
        {"column": "c2", "transformation": "direct", "sources": [{"table": source, "column": "c2"}]}]})
if fmt == "json":
    sys.stdout.write(json.dumps(records, separators=(",", ":")))
else:
    for r in records:
        sys.stdout.write(r["model"] + "\n")
        for c in r["columns"]:
            sys.stdout.write("  " + c["column"] + " <- " + c["sources"][0]["table"] + "\n")
sys.stderr.write("Warning: model 'm1': " + ("late" if VARIANT == "stderr" else "early") + "\n")
sys.exit(1 if VARIANT == "exit" else 0)
'''


def manifest(models):
    nodes = {f"model.p.{m}": {"resource_type": "model", "name": m} for m in models}
    nodes["test.p.t1"] = {"resource_type": "test", "name": "t1"}
    return json.dumps({"nodes": nodes})


class CompareColumnAnswers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        root = cls.dir.name
        cls.corpus = os.path.join(root, "corpus")
        for group, name, models in (("manifests", "alpha", ["m2", "m1"]),
                                    ("catalog-manifests", "beta", ["m1"])):
            os.makedirs(os.path.join(cls.corpus, group, name))
            with open(os.path.join(cls.corpus, group, name, "manifest.json"), "w") as f:
                f.write(manifest(models))
        # A folder without a manifest is no project.
        os.makedirs(os.path.join(cls.corpus, "manifests", "notes"))
        cls.bins = {}
        for variant in ("plain", "column", "stderr", "exit"):
            path = os.path.join(root, "bin", variant)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(STAND_IN.replace("@VARIANT@", variant))
            os.chmod(path, 0o755)
            cls.bins[variant] = path

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def compare(self, old, new, *options):
        env = dict(os.environ, TOVEK_ERROR_FORMAT="json", TOVEK_NO_CACHE="false", JOBS="2")
        p = subprocess.run([sys.executable, SCRIPT, *options, self.bins[old], self.bins[new], self.corpus],
                           capture_output=True, text=True, env=env)
        return p.returncode, p.stdout.splitlines(), p.stderr

    def test_same_answers_pass(self):
        rc, lines, err = self.compare("plain", "plain")
        self.assertEqual(rc, 0, err)
        self.assertEqual(lines, ["same     alpha (2 models)", "same     beta (1 model)",
                                 "2 manifests: 2 same, 0 differ"])

    def test_each_kind_of_difference_is_named(self):
        cases = [
            ("column", "differs  alpha: 1 of 2 models (json); first: m2 column c2; standard output (plain) from line 6",
             "same     beta (1 model)", "2 manifests: 1 same, 1 differs"),
            ("stderr", "differs  alpha: standard error (json) from line 1; standard error (plain) from line 1",
             "differs  beta: standard error (json) from line 1; standard error (plain) from line 1",
             "2 manifests: 0 same, 2 differ"),
            ("exit", "differs  alpha: exit 0 -> 1 (json); exit 0 -> 1 (plain)",
             "differs  beta: exit 0 -> 1 (json); exit 0 -> 1 (plain)", "2 manifests: 0 same, 2 differ"),
        ]
        for variant, alpha, beta, total in cases:
            with self.subTest(variant=variant):
                rc, lines, err = self.compare("plain", variant)
                self.assertEqual(rc, 1, err)
                self.assertEqual(lines, [alpha, beta, total])

    def test_show_gives_both_sides_of_the_first_difference(self):
        rc, lines, err = self.compare("plain", "column", "--show")
        self.assertEqual(rc, 1, err)
        self.assertIn('           old: {"column": "c2", "transformation": "direct", '
                      '"sources": [{"table": "raw.t", "column": "c2"}]}', lines)
        self.assertIn('           new: {"column": "c2", "transformation": "direct", '
                      '"sources": [{"table": "raw.t2", "column": "c2"}]}', lines)
        self.assertIn("           old line 6:   c2 <- raw.t", lines)

    def test_runs_away_from_the_callers_folder_home_and_settings(self):
        self.compare("plain", "plain")
        with open(os.path.join(self.dir.name, "bin", "seen-plain")) as f:
            seen = [json.loads(line) for line in f]
        self.assertTrue(seen)
        for s in seen:
            self.assertEqual(s["cwd_entries"], [])
            self.assertNotEqual(s["home"], os.environ.get("HOME"))
            self.assertEqual(s["tovek_vars"], ["TOVEK_CACHE_DIR"])

    def test_usage_errors(self):
        for args in ([], [self.bins["plain"]], [self.bins["plain"], "/nonexistent/tovek", self.corpus],
                     [self.bins["plain"], self.bins["plain"], os.path.join(self.dir.name, "bin")]):
            with self.subTest(args=args):
                p = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True,
                                   env={k: v for k, v in os.environ.items() if k != "TOVEK_CORPUS_DIR"})
                self.assertEqual(p.returncode, 2)
                self.assertIn("usage: scripts/compare-column-answers", p.stderr)


if __name__ == "__main__":
    unittest.main()
