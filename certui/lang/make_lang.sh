#!/usr/bin/env bash
# Writes KOR.ini (EUC-KR, as the window reads it) from its UTF-8 source.
# Run once after editing KOR.utf8.ini; both files are committed.
set -euo pipefail
cd "$(dirname "$0")"
iconv -f UTF-8 -t EUC-KR KOR.utf8.ini > KOR.ini
