#include "media/MediaDocumentIO.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media/MediaDocumentError.hpp"
#include "media/MediaTypes.hpp"
#include "media/PlatformMediaImageIO.hpp"
#include "platform/CancellationError.hpp"
#include "platform/Unicode.hpp"

namespace zandrel {

namespace {

constexpr std::int64_t renderedPixelCap = 67'108'864;
constexpr std::int64_t renderedByteCap = 67'108'864;
constexpr double targetLongerSide = 1536;
constexpr double largestScale = 2.0;

[[noreturn]] void fail(MediaDocumentErrorCase errorCase) {
    throw MediaDocumentError(errorCase);
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUTF8(std::span<const std::uint8_t> bytes) {
    std::size_t index = 0;
    while (index < bytes.size()) {
        const std::uint8_t lead = bytes[index];
        std::size_t length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead < 0x80) {
            ++index;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (index + length > bytes.size()) {
            return false;
        }
        for (std::size_t offset = 1; offset < length; ++offset) {
            const std::uint8_t next = bytes[index + offset];
            const std::uint8_t nextLow = offset == 1 ? low : 0x80;
            const std::uint8_t nextHigh = offset == 1 ? high : 0xBF;
            if (next < nextLow || next > nextHigh) {
                return false;
            }
        }
        index += length;
    }
    return true;
}

// poppler reports damaged files on standard error; the caller learns of them through the error.
void silencePopplerDiagnostics() {
    static std::once_flag once;
    std::call_once(once,
                   [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

std::string utf8Text(const poppler::ustring& text) {
    const poppler::byte_array bytes = text.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

// The rendered page as straight RGBA; poppler's pixels are premultiplied B, G, R, A words, opaque
// here since every page is drawn on white paper.
MediaImage rgbaImage(const poppler::image& rendered) {
    const int width = rendered.width();
    const int height = rendered.height();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(
            rendered.const_data() + static_cast<std::ptrdiff_t>(y) * rendered.bytes_per_row());
        std::uint8_t* target =
            rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            target[x * 4] = row[x * 4 + 2];
            target[x * 4 + 1] = row[x * 4 + 1];
            target[x * 4 + 2] = row[x * 4];
            target[x * 4 + 3] = 255;
        }
    }
    return MediaImage(width, height, std::move(rgba));
}

struct RenderedPages {
    std::vector<std::string> images;
    std::int64_t pixels = 0;
};

RenderedPages renderedPages(const poppler::document& document, std::int64_t maximumPixels,
                            const std::stop_token& stopToken) {
    RenderedPages result;
    std::int64_t bytes = 0;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xFFFFFFFF);
    for (int index = 0; index < document.pages(); ++index) {
        throwIfCancelled(stopToken);
        const std::unique_ptr<poppler::page> page(document.create_page(index));
        if (!page) {
            fail(MediaDocumentErrorCase::unreadable);
        }
        const poppler::rectf box = page->page_rect(poppler::crop_box);
        double width = box.width();
        double height = box.height();
        if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
            fail(MediaDocumentErrorCase::unreadable);
        }
        const poppler::page::orientation_enum orientation = page->orientation();
        if (orientation == poppler::page::landscape || orientation == poppler::page::seascape) {
            std::swap(width, height);
        }
        const double scale = std::min(targetLongerSide / std::max(width, height), largestScale);
        const auto pixelWidth =
            std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(width * scale)));
        const auto pixelHeight =
            std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(height * scale)));
        result.pixels += pixelWidth * pixelHeight;
        if (result.pixels > maximumPixels) {
            fail(MediaDocumentErrorCase::oversized);
        }
        // The page's own rotation is applied by the renderer; the resolution maps the (turned)
        // box onto exactly the computed pixel size.
        const poppler::image rendered =
            renderer.render_page(page.get(), 72.0 * static_cast<double>(pixelWidth) / width,
                                 72.0 * static_cast<double>(pixelHeight) / height, 0, 0,
                                 static_cast<int>(pixelWidth), static_cast<int>(pixelHeight));
        if (!rendered.is_valid() || rendered.format() != poppler::image::format_argb32 ||
            rendered.width() != pixelWidth || rendered.height() != pixelHeight) {
            fail(MediaDocumentErrorCase::unreadable);
        }
        std::string png;
        try {
            png = PlatformMediaImageIO::pngData(rgbaImage(rendered));
        } catch (const Error&) {
            fail(MediaDocumentErrorCase::unreadable);
        }
        bytes += static_cast<std::int64_t>(png.size());
        if (bytes > renderedByteCap) {
            fail(MediaDocumentErrorCase::oversized);
        }
        result.images.push_back(std::move(png));
    }
    return result;
}

}  // namespace

MediaDocument MediaDocumentIO::text(std::span<const std::uint8_t> bytes) {
    if (static_cast<std::int64_t>(bytes.size()) > maximumBytes) {
        fail(MediaDocumentErrorCase::oversized);
    }
    if (bytes.empty() || !isUTF8(bytes)) {
        fail(MediaDocumentErrorCase::unreadable);
    }
    return MediaDocument{{std::string(bytes.begin(), bytes.end())}, std::nullopt, 0};
}

MediaDocument MediaDocumentIO::pdf(std::span<const std::uint8_t> bytes, bool renderPages,
                                   std::int64_t maximumRenderedPixels, std::stop_token stopToken) {
    if (static_cast<std::int64_t>(bytes.size()) > maximumBytes) {
        fail(MediaDocumentErrorCase::oversized);
    }
    silencePopplerDiagnostics();
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    if (!document) {
        fail(MediaDocumentErrorCase::unreadable);
    }
    if (document->is_encrypted() || document->is_locked()) {
        fail(MediaDocumentErrorCase::encrypted);
    }
    const int pageCount = document->pages();
    if (pageCount <= 0) {
        fail(MediaDocumentErrorCase::unreadable);
    }
    if (pageCount > maximumPages) {
        fail(MediaDocumentErrorCase::oversized);
    }
    MediaDocument result;
    for (int index = 0; index < pageCount; ++index) {
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page) {
            fail(MediaDocumentErrorCase::unreadable);
        }
        result.pages.push_back(utf8Text(page->text()));
    }
    if (renderPages) {
        RenderedPages rendered =
            renderedPages(*document, std::min(maximumRenderedPixels, renderedPixelCap), stopToken);
        result.pageImages = std::move(rendered.images);
        result.renderedPixels = rendered.pixels;
        return result;
    }
    const bool anyText = std::any_of(result.pages.begin(), result.pages.end(),
                                     [](const std::string& page) { return !trimmed(page).empty(); });
    if (!anyText) {
        fail(MediaDocumentErrorCase::unreadable);
    }
    return result;
}

}  // namespace zandrel
