// Bicubic resize of a 12-megapixel photo to an encoder's 448 x 448 input, the size vision encoders
// ask for. bench/image_resize_vs_pillow.sh sets the figure beside Pillow's on the same picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "media/MediaImageIO.hpp"

namespace {

// The picture image_resize_vs_pillow.sh builds too: byte i of the RGB data is i mod 251, so no
// row or column repeats; alpha is opaque.
zandrel::MediaImage photo(std::int64_t width, std::int64_t height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4));
    std::size_t rgbIndex = 0;
    for (std::size_t index = 0; index < rgba.size(); ++index) {
        if (index % 4 == 3) {
            rgba[index] = 255;
        } else {
            rgba[index] = static_cast<std::uint8_t>(rgbIndex++ % 251);
        }
    }
    return zandrel::MediaImage(width, height, std::move(rgba));
}

void bicubicResize4032x3024To448(benchmark::State& state) {
    const zandrel::MediaImage source = photo(4032, 3024);
    for (auto _ : state) {
        zandrel::MediaImage resized = zandrel::MediaImageIO::bicubicResizedRGB(source, 448, 448);
        benchmark::DoNotOptimize(resized.rgba8().data());
    }
    state.SetItemsProcessed(state.iterations() * 4032 * 3024);
}
BENCHMARK(bicubicResize4032x3024To448)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
