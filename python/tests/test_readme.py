import os
import pathlib
import re
import subprocess
import sys

import pytest

import qel_package

ROOT = pathlib.Path(__file__).resolve().parents[2]
# Set by ctest when the tool is built: it packs the example package, as the README's session does.
QELPKG = os.environ.get("QELPKG", "")


def readme_example():
    """The Python section's example and the output that it shows."""
    python_section = (ROOT / "README.md").read_text().split("\n## Python\n", 1)[1]
    found = re.search(r"```python\n(.*?)```\n\n```text\n(.*?)```", python_section, re.S)
    assert found
    return found.group(1), found.group(2)


@pytest.mark.skipif(not QELPKG, reason="runs under ctest, with the qelpkg tool built")
def test_the_readme_example_runs_as_written_from_the_top_of_a_clone(tmp_path):
    (tmp_path / "examples").symlink_to(ROOT / "examples")
    subprocess.run([QELPKG, "pack", "examples/app.json", "-o", "app.qel"], cwd=tmp_path,
                   check=True)
    code, shown = readme_example()
    # The example imports the module under test, wherever that was found.
    environment = dict(os.environ,
                       PYTHONPATH=str(pathlib.Path(qel_package.__file__).parents[1]))
    result = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=environment,
                            capture_output=True, text=True)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == shown


def test_the_tests_and_the_readme_example_hold_to_the_type_stubs(tmp_path):
    example = tmp_path / "readme_example.py"
    example.write_text(readme_example()[0])
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--config-file", str(ROOT / "pyproject.toml"),
         "--cache-dir", str(tmp_path / "cache"), str(ROOT / "python" / "tests"), str(example)],
        capture_output=True, text=True)
    assert (result.returncode, result.stderr) == (0, ""), result.stdout
