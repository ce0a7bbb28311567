#!/usr/bin/env bash
# Runs one end-to-end script with the Wine environment of the Win32 tests:
# e2e-run.sh script.sh. Fails at once when there is no display to drive.
set -u
: "${WAVORY_BUILD_DIR:?set by ctest}"
export WINEPREFIX=${WAVORY_WINEPREFIX:-$WAVORY_BUILD_DIR/wineprefix}
export WINEDEBUG=${WAVORY_WINEDEBUG:--all}
export WINEDLLOVERRIDES=winemenubuilder.exe=d
if [ -z "${DISPLAY:-}" ]; then
  echo "e2e: DISPLAY is not set; run through scripts/test.sh or start Xvfb" >&2
  exit 1
fi
exec bash "$1"
