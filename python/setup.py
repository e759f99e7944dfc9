"""A wheel per platform: the package carries the shared libraries (ctypes
loads them, so no Python ABI is tied to it: py3-none-<platform>)."""

from setuptools import setup
from setuptools.dist import Distribution

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # no wheel package: an sdist or a plain install needs none
    bdist_wheel = None


class WithLibraries(Distribution):
    def has_ext_modules(self):
        return True


commands = {}
if bdist_wheel is not None:
    class PlatformWheel(bdist_wheel):
        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self):
            return ("py3", "none", super().get_tag()[2])

    commands["bdist_wheel"] = PlatformWheel

setup(distclass=WithLibraries, cmdclass=commands)
