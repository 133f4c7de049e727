#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "FirmwareImageCheck.h"
#include "ToolProcess.h"

#include <algorithm>
#include <string>
#include <vector>

// Runs the placeholder generator with the options that make images for other
// pedals and releases, and checks that every image it writes is taken for a
// placeholder by the checker and by the embedder, which decides the build,
// whatever the file is called; the same image with its mark removed is not.

namespace
{
using Bytes = std::vector<std::uint8_t>;
namespace placeholder = firmwaretools::placeholder;

struct GeneratorCase
{
    const char* name;
    std::vector<std::string> options;
    std::size_t messageCount;
    std::uint16_t midiId;
};

const GeneratorCase generatorCases[] = {
    { "Defaults", {}, 931, 0x003A },
    { "OtherMidiId", { "--midi-id", "0x0041" }, 931, 0x0041 },
    { "OtherFirmwareId", { "--id", "0x20B314C5" }, 931, 0x003A },
    { "OtherSeed", { "--seed", "12345" }, 931, 0x003A },
    { "FewerShorterBlocks", { "--blocks", "3", "--payload", "40" }, 5, 0x003A },
    { "PayloadJustHoldsTheMark", { "--blocks", "1", "--payload", std::to_string (placeholder::markSize) }, 3, 0x003A },
    { "EverythingElse", { "--midi-id", "0x0141", "--id", "0x20B314C5", "--blocks", "150", "--payload", "300", "--seed", "0x1D5EC0DE" }, 152, 0x0141 },
};

void PrintTo (const GeneratorCase& generatorCase, std::ostream* out) { *out << generatorCase.name; }

class GeneratedImage : public ::testing::TestWithParam<GeneratorCase>
{
protected:
    void SetUp() override
    {
        // One folder per test: CTest runs these in parallel processes.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = juce::File (TOOLS_TEST_OUTPUT_DIR).getChildFile (juce::String ("generator-test-") + juce::String (info->name()).replaceCharacter ('/', '-'));
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    static ToolRun generate (const std::vector<std::string>& options, const juce::File& output)
    {
        juce::StringArray arguments { GENERATOR_TOOL_PATH };
        for (const auto& option : options)
            arguments.add (option);
        arguments.add (output.getFullPathName());
        return runTool (arguments);
    }

    /** The verdict the embedder compiles into the program, or an empty string
        when it refused the image. */
    juce::String embeddedVerdict (const juce::File& image) const
    {
        const auto source = folder.getChildFile ("EmbeddedImage.cpp");
        const auto run = runTool ({ EMBED_TOOL_PATH, "--image", image.getFullPathName(), "--output", source.getFullPathName(),
                                    "--product", "Quartzline7", "--version", "3.2.1", "--id", "0x20B314C5" });

        if (run.exitCode != 0)
            return {};

        const auto text = source.loadFileAsString();
        return text.contains ("const bool isPlaceholder = true;")    ? "placeholder"
               : text.contains ("const bool isPlaceholder = false;") ? "release"
                                                                     : "neither";
    }

    static Bytes read (const juce::File& file)
    {
        juce::MemoryBlock block;
        if (! file.loadFileAsData (block))
            return {};

        const auto* data = static_cast<const std::uint8_t*> (block.getData());
        return Bytes (data, data + block.getSize());
    }

    juce::File folder;
};
} // namespace

TEST_P (GeneratedImage, IsAPlaceholderUntilItsMarkIsRemoved)
{
    const auto& generatorCase = GetParam();
    // Named like a release, as a copied or renamed placeholder could be.
    const auto image = folder.getChildFile ("Quartzline7-3.2.1.syx");

    const auto run = generate (generatorCase.options, image);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    auto bytes = read (image);
    auto check = firmwaretools::checkFirmwareImage (bytes);
    ASSERT_TRUE (check.ok) << check.error;
    EXPECT_EQ (check.messageCount, generatorCase.messageCount);
    EXPECT_EQ (check.midiId, generatorCase.midiId);
    EXPECT_TRUE (check.isPlaceholder);
    EXPECT_EQ (embeddedVerdict (image), "placeholder");

    // As scripts/release-variant.sh does: the mark's bytes become zeros.
    std::fill_n (bytes.begin() + static_cast<std::ptrdiff_t> (placeholder::markOffset), placeholder::markSize, std::uint8_t { 0 });
    ASSERT_TRUE (image.replaceWithData (bytes.data(), bytes.size()));

    check = firmwaretools::checkFirmwareImage (read (image));
    ASSERT_TRUE (check.ok) << check.error;
    EXPECT_FALSE (check.isPlaceholder);
    EXPECT_EQ (embeddedVerdict (image), "release");
}

INSTANTIATE_TEST_SUITE_P (EveryKindOfOption, GeneratedImage, ::testing::ValuesIn (generatorCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (MakePlaceholderImage, RefusesABlockTooShortForTheMark)
{
    const auto folder = juce::File (TOOLS_TEST_OUTPUT_DIR).getChildFile ("generator-test-short-block");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());

    for (const auto payload : { std::size_t { 0 }, std::size_t { 1 }, placeholder::markSize - 1 })
    {
        const auto image = folder.getChildFile ("short.syx");
        const auto run = runTool ({ GENERATOR_TOOL_PATH, "--payload", juce::String (payload), image.getFullPathName() });

        EXPECT_NE (run.exitCode, 0) << payload;
        EXPECT_TRUE (run.output.contains ("usage")) << run.output;
        EXPECT_FALSE (image.exists()) << payload;
    }

    folder.deleteRecursively();
}
