#!/bin/sh
# door.sh PROGRAM DROPFILE: a payment door on the BBS's standard I/O, run in its installation.
# Copy it into the door directory, make it executable and owned by the BBS's user, and set the
# two paths below. PROGRAM is pyx, pyxpl or mrk; DROPFILE the drop file or its directory.
DOORS=/srv/bbs/doors/pyx
BIN=/opt/pyx/bin
cd "$DOORS" || exit 2
# mrk finds its payment door (MRKPROGRAM=pyx) here or along PATH.
PATH="$BIN:$PATH"
export PATH
COM1=stdio exec "$BIN/$1" "$2"
