"""The splash bitmap and the kit's icon in the tree are what
setup/splash/make-splash.py draws, so that the two never drift apart.

Usage: check_artwork.py SOURCE_DIR WORK_DIR
"""

import filecmp
import os
import subprocess
import sys

source, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
drawn = {"setup/splash.bmp": os.path.join(work, "splash.bmp"), "resources/tevra.ico": os.path.join(work, "tevra.ico")}
subprocess.run([sys.executable, os.path.join(source, "setup", "splash", "make-splash.py")] + list(drawn.values()),
               check=True)
stale = [name for name, path in drawn.items() if not filecmp.cmp(os.path.join(source, name), path, shallow=False)]
if stale:
    sys.exit("not what make-splash.py draws: %s (run it to draw them again)" % ", ".join(stale))
