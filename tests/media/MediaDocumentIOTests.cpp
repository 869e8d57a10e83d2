#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "media/MediaDocumentError.hpp"
#include "media/MediaDocumentIO.hpp"
#include "media/MediaToolTestSupport.hpp"
#include "media/PNGImageCodec.hpp"
#include "platform/CancellationError.hpp"
#include "platform/Unicode.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

struct TestPage {
    double width = 612;
    double height = 792;
    // Empty: the page only draws a filled square, as a scan without a text layer would.
    std::string text;
    // Replaces "[0 0 width height]" when set.
    std::string mediaBox;
    // The box as an object of its own, which the page names by reference.
    bool boxAsObject = false;
};

// A minimal PDF written by hand: one Helvetica text line or one filled square per page.
std::string tinyPDF(const std::vector<TestPage>& pages) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (const TestPage& page : pages) {
        const std::size_t pageNumber = objects.size() + 1;
        const std::string content = page.text.empty() ? "0 0 1 rg 10 10 50 50 re f"
                                                      : "BT /F1 24 Tf 20 20 Td (" + page.text + ") Tj ET";
        const std::string box = page.mediaBox.empty() ? "[0 0 " + std::to_string(page.width) + " " +
                                                            std::to_string(page.height) + "]"
                                                      : page.mediaBox;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " +
                          (page.boxAsObject ? std::to_string(pageNumber + 3) + " 0 R" : box) + " /Contents " +
                          std::to_string(pageNumber + 1) + " 0 R /Resources << /Font << /F1 " +
                          std::to_string(pageNumber + 2) + " 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "\nendstream");
        objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        if (page.boxAsObject) {
            objects.push_back(box);
        }
        kids += std::to_string(pageNumber) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const std::size_t table = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof(entry), "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(table) + "\n%%EOF\n";
    return pdf;
}

std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <typename Action>
MediaDocumentErrorCase documentFailure(Action action) {
    try {
        action();
    } catch (const MediaDocumentError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no MediaDocumentError was thrown";
    return MediaDocumentErrorCase::unsupported;
}

MediaImageSize pngSize(const std::string& png) {
    return PNGImageCodec::size(bytes(png)).value_or(MediaImageSize{});
}

constexpr std::int64_t noBudgetLimit = std::numeric_limits<std::int64_t>::max();

class MediaDocumentIOTest : public TemporaryFolderTest {
protected:
    // Runs qpdf on a PDF of `pages` and returns the result's bytes.
    std::string throughQPDF(const std::string& pdf, const std::vector<std::string>& arguments) {
        const auto input = folder_ / "input.pdf";
        const auto output = folder_ / "output.pdf";
        std::ofstream(input, std::ios::binary) << pdf;
        std::vector<std::string> all = arguments;
        for (std::string& argument : all) {
            if (argument == "IN") {
                argument = input.string();
            }
        }
        all.push_back(output.string());
        runFixtureTool("qpdf", all);
        return fileContents(output);
    }
};

TEST(MediaDocumentIOText, TextIsKeptUnchangedWithinTheLimits) {
    EXPECT_EQ(MediaDocumentIO::text(bytes("   ")), (MediaDocument{{"   "}, std::nullopt, 0}));
    EXPECT_EQ(MediaDocumentIO::text(bytes("caf\xC3\xA9 \xF0\x9F\x99\x82\n")).pages.at(0),
              "caf\xC3\xA9 \xF0\x9F\x99\x82\n");

    const std::string largest(static_cast<std::size_t>(MediaDocumentIO::maximumBytes), 'a');
    EXPECT_EQ(MediaDocumentIO::text(bytes(largest)).pages.at(0).size(), largest.size());
    EXPECT_EQ(documentFailure([&] { MediaDocumentIO::text(bytes(largest + "a")); }),
              MediaDocumentErrorCase::oversized);

    for (const std::string& invalid :
         {std::string(), std::string("\xC3\x28"), std::string("\xC0\x80"), std::string("\xED\xA0\x80"),
          std::string("ab\xE2\x82"), std::string("\xF5\x80\x80\x80")}) {
        EXPECT_EQ(documentFailure([&] { MediaDocumentIO::text(bytes(invalid)); }),
                  MediaDocumentErrorCase::unreadable)
            << invalid;
    }
}

TEST(MediaDocumentIOText, ErrorsSayWhatTheUserCanDo) {
    EXPECT_STREQ(
        MediaDocumentError(MediaDocumentErrorCase::unreadable).what(),
        "Document is unreadable or has no extractable text; use a vision-qualified document adapter.");
    EXPECT_STREQ(
        MediaDocumentError(MediaDocumentErrorCase::oversized).what(),
        "Document exceeds the local limit: 20 MiB input, 100 pages, or 64 Mi pixels/64 MiB rendered pages.");
    EXPECT_STREQ(MediaDocumentError(MediaDocumentErrorCase::encrypted).what(),
                 "Encrypted PDF documents are not supported.");
}

TEST_F(MediaDocumentIOTest, PageTextsComeInPageOrder) {
    const std::string pdf = tinyPDF({{.text = "First page"}, {.text = ""}, {.text = "Third page"}});

    const MediaDocument document = MediaDocumentIO::pdf(bytes(pdf), false, noBudgetLimit);

    ASSERT_EQ(document.pages.size(), 3u);
    EXPECT_NE(document.pages[0].find("First page"), std::string::npos) << document.pages[0];
    EXPECT_EQ(trimmed(document.pages[1]), "");
    EXPECT_NE(document.pages[2].find("Third page"), std::string::npos) << document.pages[2];
    EXPECT_FALSE(document.pageImages);
    EXPECT_EQ(document.renderedPixels, 0);
}

TEST_F(MediaDocumentIOTest, PagesWithoutTextNeedRendering) {
    const std::string scan = tinyPDF({{}, {.width = 200, .height = 100}});

    EXPECT_EQ(documentFailure([&] { MediaDocumentIO::pdf(bytes(scan), false, noBudgetLimit); }),
              MediaDocumentErrorCase::unreadable);
    const MediaDocument rendered = MediaDocumentIO::pdf(bytes(scan), true, noBudgetLimit);

    ASSERT_TRUE(rendered.pageImages);
    ASSERT_EQ(rendered.pageImages->size(), 2u);
    EXPECT_EQ(pngSize(rendered.pageImages->at(0)), (MediaImageSize{1187, 1536}));
    EXPECT_EQ(pngSize(rendered.pageImages->at(1)), (MediaImageSize{400, 200}));
    EXPECT_EQ(rendered.renderedPixels, 1187 * 1536 + 400 * 200);
    EXPECT_EQ(trimmed(rendered.pages.at(0)), "");
    // White paper, and the blue square drawn near the lower left corner.
    const MediaImage small = PNGImageCodec::decode(bytes(rendered.pageImages->at(1)), "page").value();
    const auto pixel = [&](std::int64_t x, std::int64_t y) {
        const auto offset = static_cast<std::size_t>((y * small.width() + x) * 4);
        return std::vector<int>{small.rgba8()[offset], small.rgba8()[offset + 1], small.rgba8()[offset + 2],
                                small.rgba8()[offset + 3]};
    };
    EXPECT_EQ(pixel(300, 20), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(60, 200 - 60), (std::vector<int>{0, 0, 255, 255}));
}

TEST_F(MediaDocumentIOTest, APageBoxOfZerosIsUnreadableRatherThanALetterPage) {
    const std::string zeros = tinyPDF({{.width = 0, .height = 0, .text = "Nothing"}});
    const std::vector<std::string> documents = {
        zeros,
        tinyPDF({{.text = "Nothing", .mediaBox = "[ 0.0 -0 +.0 % no size\n 0 ]"}}),
        tinyPDF({{.text = "Nothing", .mediaBox = "[0 0 0 0]", .boxAsObject = true}}),
        tinyPDF({{.text = "Fine"}, {.text = "Nothing", .mediaBox = "[0 0 0 0]"}}),
        throughQPDF(zeros, {"IN"}),
    };
    for (const std::string& pdf : documents) {
        EXPECT_EQ(documentFailure([&] { MediaDocumentIO::pdf(bytes(pdf), true, noBudgetLimit); }),
                  MediaDocumentErrorCase::unreadable)
            << pdf;
    }
    // Its text does not depend on the box.
    EXPECT_NE(MediaDocumentIO::pdf(bytes(zeros), false, 0).pages.at(0).find("Nothing"), std::string::npos);
}

TEST_F(MediaDocumentIOTest, RotatedPagesRenderTurned) {
    const std::string rotated = throughQPDF(tinyPDF({{.text = "Turned"}}), {"--rotate=+90", "IN"});

    const MediaDocument document = MediaDocumentIO::pdf(bytes(rotated), true, noBudgetLimit);

    EXPECT_EQ(pngSize(document.pageImages->at(0)), (MediaImageSize{1536, 1187}));
    EXPECT_NE(document.pages.at(0).find("Turned"), std::string::npos);
}

TEST_F(MediaDocumentIOTest, BudgetsAndPageCountsAreLimits) {
    const std::string letter = tinyPDF({{.text = "Budget"}});
    EXPECT_EQ(documentFailure([&] { MediaDocumentIO::pdf(bytes(letter), true, 0); }),
              MediaDocumentErrorCase::oversized);
    EXPECT_EQ(documentFailure([&] { MediaDocumentIO::pdf(bytes(letter), true, 1187 * 1536 - 1); }),
              MediaDocumentErrorCase::oversized);
    EXPECT_EQ(MediaDocumentIO::pdf(bytes(letter), true, 1187 * 1536).renderedPixels, 1187 * 1536);

    std::string hundred;
    for (int page = 0; page < 100; ++page) {
        hundred += page == 0 ? "1" : ",1";
    }
    const std::string largest = throughQPDF(letter, {"--empty", "--pages", "IN", hundred, "--"});
    EXPECT_EQ(MediaDocumentIO::pdf(bytes(largest), false, 0).pages.size(), 100u);
    const std::string tooLong = throughQPDF(letter, {"--empty", "--pages", "IN", hundred + ",1", "--"});
    EXPECT_EQ(documentFailure([&] { MediaDocumentIO::pdf(bytes(tooLong), false, 0); }),
              MediaDocumentErrorCase::oversized);
}

TEST_F(MediaDocumentIOTest, TheRenderedPixelBudgetIsCappedAt64Mi) {
    // Square pages of 1536 × 1536 pixels: the 29th passes 64 Mi pixels whatever the caller allows.
    const std::vector<TestPage> squares(29, TestPage{.width = 800, .height = 800});
    EXPECT_EQ(documentFailure([&] { MediaDocumentIO::pdf(bytes(tinyPDF(squares)), true, noBudgetLimit); }),
              MediaDocumentErrorCase::oversized);
}

TEST_F(MediaDocumentIOTest, EncryptedDamagedAndHugeInputsAreRefused) {
    const std::string pdf = tinyPDF({{.text = "Secret"}});
    const std::string locked = throughQPDF(pdf, {"--encrypt", "user", "owner", "256", "--", "IN"});
    const std::string openable = throughQPDF(pdf, {"--encrypt", "", "owner", "256", "--", "IN"});

    EXPECT_EQ(documentFailure([&] { MediaDocumentIO::pdf(bytes(locked), false, 0); }),
              MediaDocumentErrorCase::encrypted);
    EXPECT_EQ(documentFailure([&] { MediaDocumentIO::pdf(bytes(openable), false, 0); }),
              MediaDocumentErrorCase::encrypted);
    EXPECT_EQ(documentFailure([&] { MediaDocumentIO::pdf(bytes("%PDF-1.4 nothing else"), false, 0); }),
              MediaDocumentErrorCase::unreadable);
    EXPECT_EQ(documentFailure([&] { MediaDocumentIO::pdf(bytes(pdf.substr(0, pdf.size() / 3)), false, 0); }),
              MediaDocumentErrorCase::unreadable);
    const std::string huge = pdf + std::string(static_cast<std::size_t>(MediaDocumentIO::maximumBytes), ' ');
    EXPECT_EQ(documentFailure([&] { MediaDocumentIO::pdf(bytes(huge), false, 0); }),
              MediaDocumentErrorCase::oversized);
}

TEST_F(MediaDocumentIOTest, RenderingStopsWhenCancelled) {
    const std::string pdf = tinyPDF({{.text = "Stop"}});
    std::stop_source stop;
    stop.request_stop();

    EXPECT_THROW(MediaDocumentIO::pdf(bytes(pdf), true, noBudgetLimit, stop.get_token()), CancellationError);
    EXPECT_EQ(MediaDocumentIO::pdf(bytes(pdf), false, 0, stop.get_token()).pages.size(), 1u);
}

}  // namespace
}  // namespace zandrel
