#!/usr/bin/env python3
"""scripts/install-deps --tests and the npm packages of the tests: `npm ci` runs once per lock file
folder, then again only when what it installed from has changed or is gone.

The script runs in a copy of the repository's layout with stand-ins for the system's tools on the
PATH: every Debian package reads as installed, and `npm` records its calls instead of installing.
"""
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "install-deps")

STAND_INS = {
    "dpkg-query": "#!/bin/sh\nprintf 'install ok installed'\n",
    "node": "#!/bin/sh\necho \"${FAKE_NODE_VERSION:-v18.19.0}\"\n",
    # npm ci: removes node_modules and installs anew; FAKE_NPM_FAIL makes it fail half-way.
    "npm": "#!/bin/sh\n"
           "echo \"$PWD $*\" >> \"$NPM_CALLS\"\n"
           "rm -rf node_modules && mkdir -p node_modules/pkg\n"
           "if [ -n \"$FAKE_NPM_FAIL\" ]; then exit 1; fi\n",
}


def npm_folders(script_text):
    """The folders the script lists in its npm_folders array."""
    block = re.search(r"^npm_folders=\(\n(.*?)^\)", script_text, re.S | re.M)
    return [line.strip() for line in block.group(1).splitlines() if line.strip() and not line.strip().startswith("#")]


class InstallDeps(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tovek_install_deps_")
        self.repo = os.path.join(self.tmp, "repo")
        os.makedirs(os.path.join(self.repo, "scripts"))
        shutil.copy(SCRIPT, os.path.join(self.repo, "scripts", "install-deps"))
        with open(SCRIPT, encoding="utf-8") as f:
            self.folders = npm_folders(f.read())
        self.assertIn("tests/mcp_client", self.folders)
        self.assertEqual(self.folders[0], "tests/mcp_client")
        for folder in self.folders:
            d = os.path.join(self.repo, folder)
            os.makedirs(d)
            for name, text in (("package.json", '{"name": "x"}\n'), ("package-lock.json", '{"lockfileVersion": 3}\n'),
                               (".npmrc", "engine-strict=true\n")):
                with open(os.path.join(d, name), "w", encoding="utf-8") as f:
                    f.write(text)
        self.bin = os.path.join(self.tmp, "bin")
        os.makedirs(self.bin)
        for name, text in STAND_INS.items():
            path = os.path.join(self.bin, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        self.calls = os.path.join(self.tmp, "npm_calls")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def run_script(self, **env):
        full_env = {"PATH": self.bin + ":/usr/bin:/bin", "NPM_CALLS": self.calls}
        full_env.update(env)
        return subprocess.run(["bash", os.path.join(self.repo, "scripts", "install-deps"), "--tests"],
                              capture_output=True, text=True, env=full_env)

    def npm_calls(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls, encoding="utf-8") as f:
            return [line.split(" ", 1) for line in f.read().splitlines()]

    def test_a_second_run_does_not_install_again(self):
        first = self.run_script()
        self.assertEqual(first.returncode, 0, first.stderr)
        calls = self.npm_calls()
        self.assertEqual([os.path.relpath(d, self.repo) for d, _ in calls], self.folders)
        self.assertTrue(all(args == "ci --no-audit --no-fund" for _, args in calls), calls)
        second = self.run_script()
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(len(self.npm_calls()), len(self.folders))
        self.assertIn("already match package-lock.json", second.stdout)

    def test_a_changed_lock_file_node_or_package_folder_installs_that_folder_again(self):
        self.assertEqual(self.run_script().returncode, 0)
        client = os.path.join(self.repo, "tests", "mcp_client")
        changes = [
            lambda: open(os.path.join(client, "package-lock.json"), "a", encoding="utf-8").write("\n"),
            lambda: open(os.path.join(client, "package.json"), "a", encoding="utf-8").write("\n"),
            lambda: shutil.rmtree(os.path.join(client, "node_modules")),
        ]
        expected = len(self.folders)
        for change in changes:
            change()
            self.assertEqual(self.run_script().returncode, 0)
            expected += 1
            self.assertEqual(len(self.npm_calls()), expected)
            self.assertEqual(os.path.relpath(self.npm_calls()[-1][0], self.repo), "tests/mcp_client")
        self.assertEqual(self.run_script(FAKE_NODE_VERSION="v20.1.0").returncode, 0)
        self.assertEqual(len(self.npm_calls()), expected + len(self.folders))

    def test_a_failed_install_is_tried_again(self):
        failed = self.run_script(FAKE_NPM_FAIL="1")
        self.assertNotEqual(failed.returncode, 0)
        self.assertEqual(self.run_script().returncode, 0)
        self.assertEqual(len(self.npm_calls()), 1 + len(self.folders))
        self.assertEqual(self.run_script().returncode, 0)
        self.assertEqual(len(self.npm_calls()), 1 + len(self.folders))


if __name__ == "__main__":
    unittest.main()
