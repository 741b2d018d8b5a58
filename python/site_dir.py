"""Prints the folder where this Python finds modules installed under a prefix.

Used by `cmake --install`: a folder of this interpreter's module path that lies
under the prefix (Debian: PREFIX=/usr/local gives lib/python3.X/dist-packages,
PREFIX=~/.local the user site); otherwise the standard layout under the prefix,
PREFIX/lib/python3.X/site-packages, which Python finds through PYTHONPATH.
"""
import os
import site
import sys
import sysconfig

prefix = os.path.realpath(os.path.expanduser(sys.argv[1]))
candidates = list(sys.path)
try:
    candidates.append(site.getusersitepackages())
except AttributeError:
    pass
for folder in candidates:
    if not folder or os.path.basename(folder) not in ("site-packages", "dist-packages"):
        continue
    relative = os.path.relpath(os.path.realpath(folder), prefix)
    if relative.split(os.sep)[0] in ("lib", "lib64"):
        print(os.path.join(prefix, relative))
        break
else:
    print(sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix}))
