#!/usr/bin/env bash
# Start-up figures of pelio: --version and --help against /bin/true, then the first open of
# the compute library in fresh processes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build"
"$root/build/bin/zandrel_startup_bench" "$root/build/bin/pelio" "${1:-300}"
for _ in 1 2 3; do
  "$root/build/bin/zandrel_compute_open_bench"
done
if ldd "$root/build/bin/pelio" | grep -q -E 'torch|c10'; then
  echo "pelio links ATen: it must not" >&2
  exit 1
fi
