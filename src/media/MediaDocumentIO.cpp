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
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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

// poppler reads a page box of four zeros as no box at all and falls back on a US Letter page,
// so a page that declares nothing to draw would come out as a blank 612 × 792 point sheet. Its
// public interface hides where a box came from, so the raw bytes are searched for such a
// declaration: a direct array, or a reference to an object holding one. Page dictionaries
// packed into compressed object streams cannot be seen this way. Each declaration is read
// within a short window and each object once, so hostile bytes cost one pass over the file.
class RawPDFScanner {
public:
    explicit RawPDFScanner(std::string_view bytes) : bytes_(bytes) {}

    bool declaresEmptyMediaBox() const {
        constexpr std::string_view key = "/MediaBox";
        for (std::size_t found = bytes_.find(key); found != std::string_view::npos;
             found = bytes_.find(key, found + 1)) {
            const std::size_t after = found + key.size();
            // "/MediaBoxes" would be another name.
            if (after < bytes_.size() && isRegular(bytes_[after])) {
                continue;
            }
            if (isEmptyBox(window(after)) || referencesEmptyBox(window(after))) {
                return true;
            }
        }
        return false;
    }

private:
    // A box with its spacing and comments fits in far less.
    static constexpr std::size_t declarationWindow = 1024;

    struct Cursor {
        std::size_t position;
        std::size_t end;
    };

    Cursor window(std::size_t position) const {
        return {position, std::min(bytes_.size(), position + declarationWindow)};
    }

    static bool isWhitespace(char character) {
        return character == ' ' || character == '\n' || character == '\r' || character == '\t' ||
               character == '\f' || character == '\0';
    }

    static bool isDelimiter(char character) {
        return std::string_view("()<>[]{}/%").find(character) != std::string_view::npos;
    }

    static bool isRegular(char character) { return !isWhitespace(character) && !isDelimiter(character); }

    void skipWhitespaceAndComments(Cursor& cursor) const {
        while (cursor.position < cursor.end) {
            if (isWhitespace(bytes_[cursor.position])) {
                ++cursor.position;
            } else if (bytes_[cursor.position] == '%') {
                while (cursor.position < cursor.end && bytes_[cursor.position] != '\n' &&
                       bytes_[cursor.position] != '\r') {
                    ++cursor.position;
                }
            } else {
                return;
            }
        }
    }

    // The regular characters of one token after whitespace and comments; may be empty.
    std::string_view token(Cursor& cursor) const {
        skipWhitespaceAndComments(cursor);
        const std::size_t start = cursor.position;
        while (cursor.position < cursor.end && isRegular(bytes_[cursor.position])) {
            ++cursor.position;
        }
        return bytes_.substr(start, cursor.position - start);
    }

    bool startsWith(Cursor& cursor, char delimiter) const {
        skipWhitespaceAndComments(cursor);
        if (cursor.position >= cursor.end || bytes_[cursor.position] != delimiter) {
            return false;
        }
        ++cursor.position;
        return true;
    }

    // A number whose value is zero: an optional sign, then digits and at most one point, all
    // digits zero.
    static bool isZeroNumber(std::string_view text) {
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            text.remove_prefix(1);
        }
        bool sawDigit = false;
        bool sawPoint = false;
        for (const char character : text) {
            if (character == '.' && !sawPoint) {
                sawPoint = true;
            } else if (character == '0') {
                sawDigit = true;
            } else {
                return false;
            }
        }
        return sawDigit;
    }

    static bool isInteger(std::string_view text) {
        return !text.empty() && text.size() <= 10 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // "[0 0 0 0]", spaced and commented in any way.
    bool isEmptyBox(Cursor cursor) const {
        if (!startsWith(cursor, '[')) {
            return false;
        }
        for (int index = 0; index < 4; ++index) {
            if (!isZeroNumber(token(cursor))) {
                return false;
            }
        }
        return startsWith(cursor, ']');
    }

    // "N G R", naming an object that holds an empty box.
    bool referencesEmptyBox(Cursor cursor) const {
        const std::string_view number = token(cursor);
        const std::string_view generation = token(cursor);
        if (!isInteger(number) || !isInteger(generation) || token(cursor) != "R") {
            return false;
        }
        if (!emptyBoxObjects_) {
            emptyBoxObjects_ = objectsHoldingEmptyBoxes();
        }
        return emptyBoxObjects_->contains(std::string(number) + " " + std::string(generation));
    }

    // "N G" of every "N G obj" whose body is an empty box, found in one pass.
    std::unordered_set<std::string> objectsHoldingEmptyBoxes() const {
        std::unordered_set<std::string> objects;
        constexpr std::string_view keyword = "obj";
        for (std::size_t found = bytes_.find(keyword); found != std::string_view::npos;
             found = bytes_.find(keyword, found + 1)) {
            const std::size_t after = found + keyword.size();
            if (found == 0 || !isWhitespace(bytes_[found - 1]) ||
                (after < bytes_.size() && isRegular(bytes_[after])) || !isEmptyBox(window(after))) {
                continue;
            }
            const auto generation = integerBefore(found);
            const auto number = generation ? integerBefore(generation->second) : std::nullopt;
            if (number) {
                objects.insert(std::string(number->first) + " " + std::string(generation->first));
            }
        }
        return objects;
    }

    // The integer before `end` and the whitespace just before it, and where that integer starts.
    std::optional<std::pair<std::string_view, std::size_t>> integerBefore(std::size_t end) const {
        const std::size_t earliest = end > declarationWindow ? end - declarationWindow : 0;
        while (end > earliest && isWhitespace(bytes_[end - 1])) {
            --end;
        }
        std::size_t start = end;
        while (start > earliest && bytes_[start - 1] >= '0' && bytes_[start - 1] <= '9' && end - start < 10) {
            --start;
        }
        if (start == end || (start > 0 && isRegular(bytes_[start - 1]))) {
            return std::nullopt;
        }
        return std::pair{bytes_.substr(start, end - start), start};
    }

    std::string_view bytes_;
    mutable std::optional<std::unordered_set<std::string>> emptyBoxObjects_;
};

// The box poppler gives a page that declares none it can use.
bool isFallbackLetterBox(const poppler::rectf& box) {
    return box.x() == 0 && box.y() == 0 && box.width() == 612 && box.height() == 792;
}

struct RenderedPages {
    std::vector<std::string> images;
    std::int64_t pixels = 0;
};

RenderedPages renderedPages(const poppler::document& document, std::span<const std::uint8_t> pdf,
                            std::int64_t maximumPixels, const std::stop_token& stopToken) {
    RenderedPages result;
    const RawPDFScanner scanner(std::string_view(reinterpret_cast<const char*>(pdf.data()), pdf.size()));
    std::optional<bool> declaresEmptyBox;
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
        if (isFallbackLetterBox(page->page_rect(poppler::media_box))) {
            if (!declaresEmptyBox) {
                declaresEmptyBox = scanner.declaresEmptyMediaBox();
            }
            if (*declaresEmptyBox) {
                fail(MediaDocumentErrorCase::unreadable);
            }
        }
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
            renderedPages(*document, bytes, std::min(maximumRenderedPixels, renderedPixelCap), stopToken);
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
