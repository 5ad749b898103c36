"""Builds the Python module qel_package with the project's own CMake build, configured for the
library and the module alone, and takes the version from the CMake project."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = pathlib.Path(__file__).resolve().parent


def project_version():
    cmake_lists = (SOURCE_DIR / "CMakeLists.txt").read_text()
    return re.search(r"^project\(qel_package VERSION (\S+)", cmake_lists, re.M).group(1)


class CMakeBuild(build_ext):
    """Builds the native module with CMake, for the interpreter that runs the build."""

    def build_extension(self, ext):
        # A build tree already configured with the module, such as the tests' own, whose module
        # target is brought up to date and taken; by default a fresh tree of the module alone.
        build_dir = os.environ.get("QEL_PACKAGE_CMAKE_BUILD_DIR")
        if build_dir:
            build_dir = pathlib.Path(build_dir).resolve()
        else:
            build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
            self.configure(build_dir)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "qel_package_python",
                        "--parallel", jobs], check=True)
        built = build_dir / "python" / "qel_package" / ("_native" + sysconfig.get_config_var(
            "EXT_SUFFIX"))
        destination = pathlib.Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, destination)

    @staticmethod
    def configure(build_dir):
        subprocess.run([
            "cmake", "-S", str(SOURCE_DIR), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
            "-DQEL_PACKAGE_PYTHON=ON", "-DQEL_PACKAGE_TESTS=OFF", "-DQEL_PACKAGE_TOOLS=OFF",
            "-DQEL_PACKAGE_BENCH=OFF", "-DQEL_PACKAGE_INSTALL=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ], check=True)


setup(
    version=project_version(),
    packages=["qel_package"],
    package_dir={"": "python"},
    package_data={"qel_package": ["_native.pyi", "py.typed"]},
    ext_modules=[Extension("qel_package._native", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
