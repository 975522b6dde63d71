#!/usr/bin/env bash
# Installs what is needed, builds, and starts Gifloom with any picture names given.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/bin/gifloom "$@"
