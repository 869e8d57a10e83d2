#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "platform/AtomicFile.hpp"
#include "platform/ISO8601.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"
#include "store/StoreTestSupport.hpp"
#include "store/ZandrelModelManifest.hpp"
#include "support/FifoTestSupport.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using Manifest = ZandrelModelManifest;
using Ref = ManifestComponentRef;

class ZandrelModelManifestTest : public TemporaryFolderTest {
protected:
    void writeDocument(const std::string& text) { std::ofstream(Manifest::url(folder_)) << text; }

    Manifest reload() { return Manifest::loadRequired(folder_); }

    // Writes the document, loads it and writes it back.
    Manifest rewrite(const std::string& text) {
        writeDocument(text);
        const auto manifest = reload();
        manifest.write(folder_);
        return manifest;
    }

    nlohmann::json written() { return json::parseJson(fileContents(Manifest::url(folder_))); }

    static Manifest everything() {
        Manifest manifest{Manifest::currentSchemaVersion, "image-qwen-21"};
        manifest.engine = Manifest::Engine::qwenImage21;
        manifest.family = Manifest::Family::qwen;
        manifest.tier = Manifest::Tier::max;
        manifest.variant = Manifest::Variant::distilled;
        manifest.precision = Manifest::Precision::int4;
        manifest.quantization =
            Manifest::Quantization{4, 64, "mlx-affine", 0, std::vector<std::string>{"attn"}, 12};
        manifest.defaults = Manifest::Defaults{28, 4.5, 3};
        manifest.supports = std::vector{Manifest::Capability::txt2img, Manifest::Capability::img2img,
                                        Manifest::Capability::txt2img};
        manifest.components =
            ManifestComponents{Ref::local("tokenizer"),
                               Ref::model("text-encoder-ltx-gemma3-12b-4bit", "text_encoder"),
                               Ref::anyOf({Ref::local("transformer"),
                                           Ref::anyOf({Ref::remote("org/weights", std::nullopt, "t")})}),
                               std::nullopt,
                               Ref::remote("org/vae", "abc123", "vae"),
                               Ref::absolute("/opt/scheduler")};
        manifest.upstreamRepoId = "org/qwen-image";
        manifest.sources = std::vector<Manifest::SourceProvenance>{
            {"primary", "org/qwen-image", "unspecified", std::nullopt},
            {"component", "org/vae", "abc123", "vae/"}};
        manifest.usageTerms = std::vector<ManagedModelUsageTerm>{
            {"model", "Licence", "Say \"no\".", "org/qwen-image", "unpinned", "https://example.org/l"}};
        manifest.usageTermsAcknowledged = false;
        manifest.createdAt = parseISO8601("2026-03-04T05:06:07Z");
        return manifest;
    }
};

TEST_F(ZandrelModelManifestTest, AFullManifestRoundTripsAndOtherReadersAgree) {
    const auto manifest = everything();
    EXPECT_EQ(manifest.write(folder_), std::nullopt);
    EXPECT_EQ(reload(), manifest);

    const auto text = fileContents(Manifest::url(folder_));
    EXPECT_NE(text.find(R"("upstreamRepoId" : "org\/qwen-image")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("createdAt" : "2026-03-04T05:06:07Z")"), std::string::npos) << text;
    EXPECT_LT(text.find("\"components\""), text.find("\"createdAt\""));
    EXPECT_LT(text.find("\"usageTermsAcknowledged\""), text.find("\"variant\""));

    // Another JSON reader must see the same document, escaped slashes and all.
    const auto python = storetest::runProgram(
        "/usr/bin/python3",
        {"-c", "import json,sys; print(json.dumps(json.load(open(sys.argv[1])), sort_keys=True))",
         Manifest::url(folder_).string()});
    ASSERT_EQ(python.terminationStatus, 0) << python.standardError.text;
    EXPECT_EQ(json::parseJson(python.standardOutput.text), written());
    EXPECT_EQ(
        written().at("components").at("vae"),
        nlohmann::json::parse(R"({"id": "org/vae", "path": "vae", "revision": "abc123", "type": "remote"})"));
}

TEST_F(ZandrelModelManifestTest, AbsentFieldsStayAbsentAndPresentOnesStayPresent) {
    struct Case {
        const char* document;
        nlohmann::json rewritten;
    };
    const Case cases[] = {
        {R"({"schemaVersion": 3, "id": "m"})", {{"schemaVersion", 3}, {"id", "m"}}},
        {R"({"schemaVersion": 7, "id": "m", "supports": []})",
         {{"schemaVersion", 7}, {"id", "m"}, {"supports", nlohmann::json::array()}}},
        {R"({"schemaVersion": 3, "id": "m", "usageTermsAcknowledged": false})",
         {{"schemaVersion", 3}, {"id", "m"}, {"usageTermsAcknowledged", false}}},
        {R"({"schemaVersion": 3, "id": "m", "usageTermsAcknowledged": null, "engine": null, "x": {"y": 1},
             "quantization": {"bits": 4, "future": true}})",
         {{"schemaVersion", 3}, {"id", "m"}, {"quantization", {{"bits", 4}}}}},
        {R"({"schemaVersion": 3, "id": "m", "components": {"vae": {"type": "local", "path": "vae", "revision": "r"},
             "textEncoder": {"type": "local", "path": "te"}}})",
         {{"schemaVersion", 3},
          {"id", "m"},
          {"components", {{"vae", {{"type", "local"}, {"path", "vae"}}}}}}},
        {R"({"schemaVersion": 3, "id": "m", "components": {"text_encoder": {"type": "anyOf", "candidates": []},
             "scheduler": {"type": "remote", "id": "o/r", "revision": null, "path": "s"}}})",
         {{"schemaVersion", 3},
          {"id", "m"},
          {"components",
           {{"text_encoder", {{"type", "anyOf"}, {"candidates", nlohmann::json::array()}}},
            {"scheduler", {{"type", "remote"}, {"id", "o/r"}, {"path", "s"}}}}}}},
        {R"({"schemaVersion": 3, "id": "m", "components": {}, "defaults": {"cfg": 7}})",
         {{"schemaVersion", 3},
          {"id", "m"},
          {"components", nlohmann::json::object()},
          {"defaults", {{"cfg", 7}}}}},
    };
    for (const auto& c : cases) {
        rewrite(c.document);
        EXPECT_EQ(written(), c.rewritten) << c.document;
    }
    rewrite(cases[0].document);
    const auto minimal = reload();
    EXPECT_EQ(minimal.supports, std::nullopt);
    EXPECT_EQ(minimal.usageTermsAcknowledged, std::nullopt);
    EXPECT_EQ(minimal.components, std::nullopt);
}

TEST_F(ZandrelModelManifestTest, AnythingMalformedFailsTheWholeDocument) {
    using Decoding = JsonDecodingError;
    struct Case {
        const char* document;
        std::optional<ManifestErrorCase> manifestCase;  // otherwise a JsonDecodingError
    };
    const Case cases[] = {
        {R"({"schemaVersion": "3", "id": "m"})", std::nullopt},
        {R"({"schemaVersion": 3.5, "id": "m"})", std::nullopt},
        {R"({"id": "m"})", std::nullopt},
        {R"({"schemaVersion": 3, "id": 4})", std::nullopt},
        {R"({"schemaVersion": 3, "id": "m", "supports": "chat"})", std::nullopt},
        {R"({"schemaVersion": 3, "id": "m", "sources": [{"role": "primary", "repository": "o/r"}]})",
         std::nullopt},
        {R"({"schemaVersion": 3, "id": "m", "components": {"vae": {"type": "model", "modelID": "x", "path": "p"}}})",
         std::nullopt},
        {R"({"schemaVersion": 3, "id": "m", "usageTermsAcknowledged": "yes"})", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"schemaVersion": 3, "id": "m", "engine": "gemma4"})", ManifestErrorCase::unknownVocabularyValue},
        {R"({"schemaVersion": 3, "id": "m", "supports": ["chat", "telepathy"]})",
         ManifestErrorCase::unknownVocabularyValue},
        {R"({"schemaVersion": 3, "id": "m", "precision": "int5"})",
         ManifestErrorCase::unknownVocabularyValue},
        {R"({"schemaVersion": 3, "id": "m", "components": {"vae": {"type": "Local", "path": "v"}}})",
         ManifestErrorCase::unknownVocabularyValue},
        {R"({"schemaVersion": 3, "id": "m", "components": {"vae": {"type": "anyOf", "candidates": [
             {"type": "local", "path": "a"}, {"type": "AnyOf", "candidates": []}]}}})",
         ManifestErrorCase::unknownVocabularyValue},
        {R"({"schemaVersion": 3, "id": "m", "createdAt": "2026-03-04T05:06:07.250Z"})",
         ManifestErrorCase::invalidDate},
        {R"({"schemaVersion": 3, "id": "m", "createdAt": "2026-03-04"})", ManifestErrorCase::invalidDate},
    };
    for (const auto& c : cases) {
        writeDocument(c.document);
        if (!c.manifestCase) {
            EXPECT_THROW(Manifest::loadIfPresent(folder_), Decoding) << c.document;
            continue;
        }
        try {
            Manifest::loadIfPresent(folder_);
            ADD_FAILURE() << "loaded " << c.document;
        } catch (const ManifestError& error) {
            EXPECT_EQ(error.errorCase(), *c.manifestCase) << c.document << ": " << error.what();
        }
    }
    writeDocument(R"({"schemaVersion": 3, "id": "m", "supports": ["chat", "telepathy"]})");
    try {
        Manifest::loadIfPresent(folder_);
    } catch (const ManifestError& error) {
        EXPECT_STREQ(error.what(), "Unknown Capability value \"telepathy\" at supports[1]");
    }
}

TEST_F(ZandrelModelManifestTest, MissingAndUnreadableManifestsAreToldApart) {
    EXPECT_EQ(Manifest::loadIfPresent(folder_), std::nullopt);
    try {
        Manifest::loadRequired(folder_);
        ADD_FAILURE() << "loaded a missing manifest";
    } catch (const ManifestError& error) {
        EXPECT_EQ(error.errorCase(), ManifestErrorCase::missing);
        EXPECT_EQ(std::string(error.what()),
                  "Missing zandrel_model.json in model directory: " + folder_.string());
    }
    std::filesystem::create_symlink(folder_ / "nowhere", Manifest::url(folder_));
    EXPECT_EQ(Manifest::loadIfPresent(folder_), std::nullopt);
    std::filesystem::remove(Manifest::url(folder_));

    std::filesystem::create_directory(Manifest::url(folder_));
    try {
        Manifest::loadIfPresent(folder_);
        ADD_FAILURE() << "read a folder";
    } catch (const ManifestError& error) {
        EXPECT_EQ(error.errorCase(), ManifestErrorCase::unreadable);
    }
}

TEST_F(ZandrelModelManifestTest, WritingDropsFractionsAndFailsBeforeTouchingAnything) {
    Manifest manifest{3, "m"};
    manifest.createdAt = *parseISO8601("2026-03-04T05:06:07Z") + std::chrono::milliseconds(750);
    manifest.write(folder_);
    EXPECT_EQ(reload().createdAt, parseISO8601("2026-03-04T05:06:07Z"));

    const auto before = fileContents(Manifest::url(folder_));
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Manifest broken{3, "m"};
        broken.defaults = Manifest::Defaults{std::nullopt, std::nullopt, bad};
        EXPECT_THROW(broken.write(folder_), JsonEncodingError);
        EXPECT_EQ(fileContents(Manifest::url(folder_)), before);
    }

    EXPECT_THROW(manifest.write(folder_ / "absent"), AtomicFileError);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "absent"));
}

TEST_F(ZandrelModelManifestTest, AnUndecodableManifestIsKeptAsideBeforeItIsReplaced) {
    const std::string damaged = R"({"schemaVersion": 3, "id": "m", "engine": "engine-of-the-future"})";
    writeDocument(damaged);
    const Manifest replacement{3, "m"};
    const auto backup = replacement.write(folder_);
    ASSERT_EQ(backup, folder_ / "zandrel_model.json.bak");
    EXPECT_EQ(fileContents(*backup), damaged);
    EXPECT_EQ(reload(), replacement);

    writeDocument("not json at all");
    EXPECT_EQ(replacement.write(folder_), folder_ / "zandrel_model.json.bak.2");
    EXPECT_EQ(fileContents(folder_ / "zandrel_model.json.bak"), damaged);
    EXPECT_EQ(fileContents(folder_ / "zandrel_model.json.bak.2"), "not json at all");

    EXPECT_EQ(replacement.write(folder_), std::nullopt) << "a readable manifest needs no copy";
}

// A manifest whose vae reference is `depth` anyOf levels around one local folder.
std::string nestedAnyOf(std::size_t depth) {
    std::string text = R"({"schemaVersion": 3, "id": "m", "components": {"vae": )";
    for (std::size_t level = 0; level < depth; ++level) {
        text += R"({"type": "anyOf", "candidates": [)";
    }
    text += R"({"type": "local", "path": "vae"})";
    for (std::size_t level = 0; level < depth; ++level) {
        text += "]}";
    }
    return text + "}}";
}

TEST_F(ZandrelModelManifestTest, DeeplyNestedReferencesAreRefusedBeforeAnyReaderWalksThem) {
    // The document, "components", "vae" and two levels per anyOf stay within the limit here.
    writeDocument(nestedAnyOf(60));
    Ref expected = Ref::local("vae");
    for (int level = 0; level < 60; ++level) {
        expected = Ref::anyOf({std::move(expected)});
    }
    EXPECT_EQ(reload().components->vae, expected);

    for (const std::size_t depth : {std::size_t{63}, std::size_t{20000}}) {
        const std::string text = nestedAnyOf(depth);
        SCOPED_TRACE(std::to_string(text.size()) + " bytes");
        writeDocument(text);
        try {
            Manifest::loadIfPresent(folder_);
            ADD_FAILURE() << "loaded";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.errorCase(), JsonDecodingError::Case::nestedTooDeep);
        }
    }
}

TEST_F(ZandrelModelManifestTest, ARepeatedKeyAnywhereFailsTheDocumentNamingTheKey) {
    struct Case {
        const char* document;
        const char* path;
    };
    const Case cases[] = {
        {R"({"schemaVersion": 3, "id": "m", "id": "other"})", "id"},
        {R"({"schemaVersion": 3, "id": "m", "components": {"vae": {"type": "local", "path": "a", "path": "/"}}})",
         "components.vae.path"},
        {R"({"schemaVersion": 3, "id": "m", "sources": [{"role": "primary", "repository": "o/r", "revision": "a"},
             {"role": "c", "role": "d", "repository": "o/r", "revision": "a"}]})",
         "sources[1].role"},
        {R"({"schemaVersion": 3, "id": "m", "usageTermsAcknowledged": false, "usageTermsAcknowledged": true})",
         "usageTermsAcknowledged"},
    };
    for (const auto& c : cases) {
        writeDocument(c.document);
        try {
            Manifest::loadIfPresent(folder_);
            ADD_FAILURE() << "loaded " << c.document;
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.errorCase(), JsonDecodingError::Case::duplicateKey) << c.document;
            EXPECT_EQ(error.path(), c.path);
        }
    }
}

TEST_F(ZandrelModelManifestTest, OnlyARegularFileInsideTheFolderIsReadAsTheManifest) {
    const auto manifestFile = Manifest::url(folder_);
    const TemporaryFolder other;
    const auto& outside = other.path();
    const Manifest elsewhere{3, "elsewhere"};
    elsewhere.write(outside);
    std::filesystem::create_directories(folder_ / "meta");
    elsewhere.write(folder_ / "meta");

    // A link within the folder is how the user named the file; one that leaves it is not read.
    std::filesystem::create_symlink("meta/zandrel_model.json", manifestFile);
    EXPECT_EQ(reload(), elsewhere);
    std::filesystem::remove(manifestFile);

    const auto expectRefused = [&](const std::string& what) {
        SCOPED_TRACE(what);
        fifotest::callWithoutWaitingOnFifo(manifestFile, [&] {
            try {
                Manifest::loadIfPresent(folder_);
                ADD_FAILURE() << "loaded";
            } catch (const ManifestError& error) {
                EXPECT_EQ(error.errorCase(), ManifestErrorCase::unreadable);
                EXPECT_EQ(error.path(), manifestFile);
                EXPECT_EQ(std::string(error.what()).rfind("Cannot read " + manifestFile.string() + ": ", 0),
                          0u)
                    << error.what();
            }
        });
        std::filesystem::remove(manifestFile);
    };
    std::filesystem::create_symlink(Manifest::url(outside), manifestFile);
    expectRefused("a link out of the folder");
    std::filesystem::create_symlink("/dev/zero", manifestFile);
    expectRefused("a link to /dev/zero");
    ASSERT_EQ(::mkfifo(manifestFile.c_str(), 0600), 0);
    expectRefused("a FIFO");
    std::string oversized(Manifest::maximumFileBytes + 1, ' ');
    oversized.replace(0, 31, R"({"schemaVersion": 3, "id": "m"})");
    writeDocument(oversized);
    expectRefused("a file over the size limit");
}

TEST_F(ZandrelModelManifestTest, RepairSetsALinkedManifestAsideAsALinkAndNeverCopiesItsTarget) {
    const TemporaryFolder other;
    const auto privateFile = other.path() / "notes.txt";
    std::ofstream(privateFile) << "private notes";
    const auto manifestFile = Manifest::url(folder_);
    std::filesystem::create_symlink(privateFile, manifestFile);

    const Manifest replacement{3, "m"};
    const auto backup = replacement.write(folder_);
    ASSERT_EQ(backup, folder_ / "zandrel_model.json.bak");
    EXPECT_TRUE(std::filesystem::is_symlink(*backup));
    EXPECT_EQ(std::filesystem::read_symlink(*backup), privateFile);
    EXPECT_FALSE(std::filesystem::is_symlink(manifestFile));
    EXPECT_EQ(reload(), replacement);
    EXPECT_EQ(fileContents(privateFile), "private notes");

    // A second damaged link goes to the next free name; the first one stays.
    std::filesystem::remove(manifestFile);
    std::filesystem::create_symlink("/dev/zero", manifestFile);
    EXPECT_EQ(replacement.write(folder_), folder_ / "zandrel_model.json.bak.2");
    EXPECT_EQ(std::filesystem::read_symlink(folder_ / "zandrel_model.json.bak.2"), "/dev/zero");
    EXPECT_EQ(std::filesystem::read_symlink(*backup), privateFile);
    EXPECT_EQ(reload(), replacement);
}

}  // namespace
}  // namespace zandrel
