"""The pip route: a wheel built offline in one virtual environment installs into another and
imports there, outside the source tree. The wheel takes the module of the tests' own build
tree, which is the target a fresh build of the module alone compiles from the same sources."""

import email
import os
import pathlib
import re
import shutil
import subprocess
import sysconfig
import zipfile

import pytest

# Set by ctest: the build tree that the tests run from.
BUILD_DIR = os.environ.get("QEL_PACKAGE_BUILD_DIR", "")
SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]


def project_version():
    cmake_lists = (SOURCE_DIR / "CMakeLists.txt").read_text()
    found = re.search(r"^project\(qel_package VERSION (\S+)", cmake_lists, re.M)
    assert found
    return found.group(1)


def virtual_environment(path):
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(path)],
                   check=True, capture_output=True)
    return path / "bin"


def run(command, **options):
    # Nothing may come from a package index, nor from the tests' own module.
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith("PIP_") and name != "PYTHONPATH"}
    environment.update(options.pop("env", {}), PIP_NO_INDEX="1")
    return subprocess.run(command, check=True, capture_output=True, text=True,
                          env=environment, **options)


@pytest.mark.skipif(not BUILD_DIR, reason="runs under ctest, with the tests' build tree")
def test_a_wheel_built_offline_installs_and_imports_in_another_environment(tmp_path):
    # pip builds in the tree it is given; a copy keeps the source tree clean.
    source = tmp_path / "source"
    shutil.copytree(SOURCE_DIR, source, symlinks=True,
                    ignore=shutil.ignore_patterns(".git", "build*", "__pycache__"))
    builder = virtual_environment(tmp_path / "builder")
    run([str(builder / "pip"), "wheel", "--no-build-isolation", "--no-deps", ".", "-w",
         str(tmp_path / "dist")], cwd=source, env={"QEL_PACKAGE_CMAKE_BUILD_DIR": BUILD_DIR})

    version = project_version()
    [wheel] = (tmp_path / "dist").iterdir()
    assert wheel.name.startswith(f"qel_package-{version}-")
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        metadata = email.message_from_bytes(
            archive.read(f"qel_package-{version}.dist-info/METADATA"))
    assert sorted(name for name in names if not name.startswith("qel_package-")) == sorted([
        "qel_package/__init__.py", "qel_package/_errors.py", "qel_package/_records.py",
        "qel_package/_native.pyi", "qel_package/py.typed",
        "qel_package/_native" + sysconfig.get_config_var("EXT_SUFFIX")])
    assert (metadata["Name"].replace("-", "_"), metadata["Version"],
            metadata.get_all("Requires-Dist")) == ("qel_package", version, ["numpy"])

    user = virtual_environment(tmp_path / "user")
    run([str(user / "pip"), "install", "--no-deps", str(wheel)])
    result = run([str(user / "python"), "-c", "import qel_package as qp\n"
                  "print(qp.__file__, qp.__version__)\n"
                  "app = qp.Application(tiles=[qp.TileImage()])\n"
                  "assert qp.Application.read(app.write()) == app\n"],
                 cwd=tmp_path)
    module, module_version = result.stdout.split()
    assert pathlib.Path(module).is_relative_to(tmp_path / "user" / "lib")
    assert module_version == version
