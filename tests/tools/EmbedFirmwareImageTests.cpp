/*
 * The tests run the embedder through one fixture and judge it by its exit code, its printed text
 * and the files left in a folder of the test's own. The fixture's embed call supplies a complete,
 * valid command line, so a test varies just the image, the identifier or some extra options and
 * can put a failure down to that. Where old output matters, a test plants a file before the run,
 * so that a missing or changed file afterwards has to come from the tool. The committed
 * placeholder is only read; spoiled variants are copies written into the test's folder.
 */
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "FirmwareImageCheck.h"
#include "ToolProcess.h"

// Runs the embedder as the build does and checks what it leaves behind: the
// build must stop on a bad image or value, and no source may remain that
// could compile an old image in.

namespace
{
class EmbedFirmwareImage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One folder per test: CTest runs these in parallel processes.
        folder = juce::File (TOOLS_TEST_OUTPUT_DIR).getChildFile (juce::String ("embed-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reaches TearDown, so leftovers are cleared here too; an old
        // output would upset the checks that no file exists.
        folder.deleteRecursively();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // its folder.
        ASSERT_TRUE (folder.createDirectory());
        // This sets the path alone; the file appears when a test plants it or the embedder writes
        // it.
        generated = folder.getChildFile ("EmbeddedImage.cpp");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Hands back the exit code and output without judging them, so the same call serves runs that
    // must fail. Further options are appended after a command line that is already complete.
    ToolRun embed (const juce::File& image, const juce::String& id = "268578817", const juce::StringArray& moreArguments = {})
    {
        juce::StringArray arguments { EMBED_TOOL_PATH,
                                      "--image", image.getFullPathName(),
                                      "--output", generated.getFullPathName(),
                                      "--product", "VelvetStack42",
                                      "--version", "1.0.8",
                                      "--id", id };
        arguments.addArray (moreArguments);
        return runTool (arguments);
    }

    juce::File placeholder { PLACEHOLDER_IMAGE_PATH };
    juce::File folder, generated;
};
} // namespace

TEST_F (EmbedFirmwareImage, WritesSourceWithImageAndValues)
{
    const auto run = embed (placeholder);

    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto source = generated.loadFileAsString();
    EXPECT_TRUE (source.contains ("const char productName[] = \"VelvetStack42\";"));
    EXPECT_TRUE (source.contains ("const char firmwareVersion[] = \"1.0.8\";"));
    EXPECT_TRUE (source.contains ("const std::int32_t firmwareId = 268578817;"));
    EXPECT_TRUE (source.contains ("const std::uint32_t imageSize = 556496u;"));
    // The nine bytes are the whole erase command that opens the image, so this also shows that the
    // array starts at byte 0 of the file.
    EXPECT_TRUE (source.contains ("const unsigned char imageData[556496] = {\n0xF0,0x00,0x5E,0x17,0x00,0x3A,0x51,0x01,0xF7,"));
    EXPECT_TRUE (source.contains ("const bool isPlaceholder = true;")) << "the committed placeholder carries the mark";
    EXPECT_FALSE (folder.getChildFile ("EmbeddedImage.cpp.tmp").exists());
}

TEST_F (EmbedFirmwareImage, ReplacesTheSourceOfAnEarlierImage)
{
    ASSERT_TRUE (generated.replaceWithText ("// an earlier image"));

    const auto run = embed (placeholder);

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (generated.loadFileAsString().contains ("const std::int32_t firmwareId = 268578817;"));
    EXPECT_FALSE (folder.getChildFile ("EmbeddedImage.cpp.tmp").exists());
}

TEST_F (EmbedFirmwareImage, AcceptsHexadecimalIdentifier)
{
    // 0x10023001 is 268578817 in decimal, so the generated line must be the same as for the
    // default identifier.
    const auto run = embed (placeholder, "0x10023001");

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (generated.loadFileAsString().contains ("const std::int32_t firmwareId = 268578817;"));
}

TEST_F (EmbedFirmwareImage, MalformedImageFailsAndRemovesOldSource)
{
    ASSERT_TRUE (generated.replaceWithText ("// an earlier image"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (placeholder.loadFileAsData (bytes));
    // The erase command takes 9 bytes and the first data block 599, so the second block starts at
    // 608 and the changed byte lies at 628. Messages count from 0 with the erase command first,
    // which makes this block message 2 in the error text.
    static_cast<juce::uint8*> (bytes.getData())[9 + 599 + 20] = 0x90; // a data byte in the second data block
    const auto bad = folder.getChildFile ("bad.syx");
    ASSERT_TRUE (bad.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = embed (bad);

    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("message 2, byte offset 628")) << run.output;
    EXPECT_FALSE (generated.exists());
}

TEST_F (EmbedFirmwareImage, WritesItsVerdictForTheReleaseManifest)
{
    // The manifest's build line, and through it the packages, take the
    // embedder's verdict: the placeholder, the same bytes without the mark,
    // and a malformed image, which leaves no verdict behind from before.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (placeholder.loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    // Zero is a valid data byte, so the image stays well formed and loses nothing but the mark.
    std::fill (data + firmwaretools::placeholder::markOffset, data + firmwaretools::placeholder::markOffset + firmwaretools::placeholder::markSize, (juce::uint8) 0);
    const auto unmarked = folder.getChildFile ("unmarked.syx");
    // This copy must be written before the next change, because data points into the same buffer
    // and the bad image is made from the unmarked one.
    ASSERT_TRUE (unmarked.replaceWithData (bytes.getData(), bytes.getSize()));
    data[9 + 599 + 20] = 0x90; // a data byte in the second data block
    const auto bad = folder.getChildFile ("bad.syx");
    ASSERT_TRUE (bad.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto verdict = folder.getChildFile ("verdict.txt");
    // An empty expected text stands for a refused image: the run must fail and the verdict file
    // must be gone.
    for (const auto& [image, expected] : { std::pair { placeholder, juce::String ("placeholder\n") },
                                           std::pair { unmarked, juce::String ("release\n") },
                                           std::pair { bad, juce::String() } })
    {
        // The old text is planted anew for each image, so neither a verdict left unwritten nor one
        // left in place can pass.
        ASSERT_TRUE (verdict.replaceWithText ("stale"));
        const auto run = embed (image, "268578817", { "--verdict", verdict.getFullPathName() });

        EXPECT_EQ (run.exitCode == 0, expected.isNotEmpty()) << image.getFileName() << ": " << run.output;
        if (expected.isEmpty())
            EXPECT_FALSE (verdict.exists()) << "a malformed image leaves the earlier verdict";
        else
            EXPECT_EQ (verdict.loadFileAsString(), expected) << image.getFileName();
    }
}

TEST_F (EmbedFirmwareImage, RefusesMissingImageAndBadIdentifiers)
{
    // The first pair has a usable identifier and no image; the others have a good image, so there
    // the identifier alone causes the refusal.
    for (const auto& [image, id] : { std::pair { folder.getChildFile ("missing.syx"), juce::String ("1") },
                                     std::pair { placeholder, juce::String ("12abc") },
                                     std::pair { placeholder, juce::String ("") },
                                     std::pair { placeholder, juce::String ("4294967295") },
                                     std::pair { placeholder, juce::String ("0x80000000") },
                                     std::pair { placeholder, juce::String ("-1") },
                                     std::pair { placeholder, juce::String ("0xFFFFFFFF") } })
    {
        const auto run = embed (image, id);

        EXPECT_NE (run.exitCode, 0) << "id '" << id << "': " << run.output;
        EXPECT_TRUE (run.output.contains ("error")) << run.output;
        EXPECT_FALSE (generated.exists());
    }
}

TEST_F (EmbedFirmwareImage, NamesAnIdentifierThatReadsAsNoNumber)
{
    // The unsigned spellings have the same 32 bits as -1, and both hexadecimal cases are tried
    // because the message must quote the identifier as it was typed.
    for (const auto* id : { "-1", "0xFFFFFFFF", "0xffffffff", "4294967295" })
    {
        const auto run = embed (placeholder, id);

        EXPECT_NE (run.exitCode, 0) << id;
        EXPECT_TRUE (run.output.contains ("'" + juce::String (id) + "'") && run.output.contains ("no number")) << run.output;
        EXPECT_FALSE (generated.exists());
    }
}

// Only the image's bytes decide whether a build is a placeholder build: no
// option may say otherwise, and an unknown one stops the build.
TEST_F (EmbedFirmwareImage, RefusesUnknownOptions)
{
    // Image, identifier and the other values are valid here, so the failure can only come from the
    // added option.
    for (const auto& extra : { juce::StringArray { "--placeholder", "no" },
                               juce::StringArray { "--placeholder", "yes" },
                               juce::StringArray { "--output2", "x.cpp" } })
    {
        const auto run = embed (placeholder, "268578817", extra);

        EXPECT_NE (run.exitCode, 0) << extra.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains ("usage")) << run.output;
        EXPECT_FALSE (generated.exists());
    }
}
