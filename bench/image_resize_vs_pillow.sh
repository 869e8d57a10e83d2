#!/usr/bin/env bash
# Bicubic resize of a 4032 x 3024 picture to 448 x 448: our resize against Pillow's on the same
# picture, one thread each, and their ratio. Usage: bench/image_resize_vs_pillow.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
if ! log=$(cmake --build "$build" --target zandrel_image_resize_bench 2>&1); then
  echo "$log" >&2
  exit 1
fi
ours_ms=$("$build/bin/zandrel_image_resize_bench" --benchmark_format=json 2>/dev/null |
  /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["benchmarks"][0]["real_time"])')
# The same bytes as the benchmark's picture: byte i of the RGB data is i mod 251.
pillow_ms=$(/usr/bin/python3 - <<'PY'
import time
from PIL import Image
width, height = 4032, 3024
size = width * height * 3
data = (bytes(range(251)) * (size // 251 + 1))[:size]
image = Image.frombytes("RGB", (width, height), data)
image.resize((448, 448), Image.BICUBIC)
times = []
for _ in range(20):
    start = time.perf_counter()
    image.resize((448, 448), Image.BICUBIC)
    times.append((time.perf_counter() - start) * 1000)
times.sort()
print(times[len(times) // 2])
PY
)
/usr/bin/python3 - "$ours_ms" "$pillow_ms" <<'PY'
import sys
ours, pillow = map(float, sys.argv[1:])
print(f"bicubic 4032x3024 -> 448x448: ours {ours:.2f} ms, Pillow {pillow:.2f} ms (median of 20), "
      f"ours / Pillow = {ours / pillow:.2f}")
PY
