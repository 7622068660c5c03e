#!/usr/bin/env python3
"""scripts/build-cost on small ninja logs: what it counts once, what it sums, what it refuses."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "build-cost")


def run(log_text):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, ".ninja_log"), "w", encoding="utf-8") as f:
            f.write(log_text)
        p = subprocess.run([sys.executable, SCRIPT, d], capture_output=True, text=True)
        return p.returncode, p.stdout, p.stderr


def entry(start_s, end_s, output, command_hash):
    return f"{start_s * 1000}\t{end_s * 1000}\t0\t{output}\t{command_hash}\n"


class BuildCost(unittest.TestCase):
    def test_each_step_counts_once_with_its_latest_run(self):
        log = "# ninja log v5\n"
        # A full build: one library object, one test object, a link.
        log += entry(0, 60, "json/CMakeFiles/json.dir/reader.cpp.o", "a1")
        log += entry(0, 120, "tests/CMakeFiles/test_json.dir/json/reader_test.cpp.o", "b1")
        log += entry(120, 155, "tests/test_json", "c1")
        # A step with two outputs is logged once per output.
        log += entry(0, 30, "gen/kinds.h", "d1")
        log += entry(0, 30, "gen/kinds.cpp", "d1")
        # A later incremental build redid the library object, faster.
        log += entry(0, 12, "json/CMakeFiles/json.dir/reader.cpp.o", "a2")
        rc, out, err = run(log)
        self.assertEqual(rc, 0, err)
        lines = out.splitlines()
        self.assertIn(", 4 steps", lines[0])
        # 12 + 120 + 35 + 30 seconds = 3.3 minutes, of which the two .o files 2.2.
        self.assertRegex(lines[1], r"^total +3\.3 min +compile 2\.2, link and other 1\.1$")
        self.assertIn(">= 1.6 min", lines[2])
        # Under tests/: the test object and the test link, 155 of 197 seconds.
        self.assertRegex(lines[3], r"^tests +2\.6 min +78\.7% of the total")
        self.assertEqual(lines[4], "ten longest steps:")
        self.assertEqual([l.split()[-1] for l in lines[5:]],
                         ["tests/CMakeFiles/test_json.dir/json/reader_test.cpp.o",
                          "tests/test_json", "gen/kinds.h",
                          "json/CMakeFiles/json.dir/reader.cpp.o"])
        self.assertIn("gen/kinds.cpp gen/kinds.h", out)

    def test_only_the_ten_longest_steps_are_listed_longest_first(self):
        log = "# ninja log v5\n" + "".join(entry(0, s, f"o{s}.o", f"h{s}") for s in range(1, 16))
        rc, out, _ = run(log)
        self.assertEqual(rc, 0)
        listed = [l.split()[-1] for l in out.splitlines()[5:]]
        self.assertEqual(listed, [f"o{s}.o" for s in range(15, 5, -1)])

    def test_refuses_what_is_not_a_ninja_log(self):
        for text in ("", "start end\n", "# ninja log v5\n"):
            with self.subTest(text=text):
                rc, out, err = run(text)
                self.assertEqual(rc, 1)
                self.assertEqual(out, "")
                self.assertTrue(err.startswith("build-cost: "), err)


if __name__ == "__main__":
    unittest.main()
