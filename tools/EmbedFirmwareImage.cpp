// Checks a firmware image and writes the C++ source that compiles it, with the
// descriptor values that belong to it, into the program. A malformed image
// stops the build here, with the message index and byte offset of the fault,
// instead of reaching a pedal.
//
// Usage: EmbedFirmwareImage --image <file.syx> --output <file.cpp>
//                           --product <name> --version <text> --id <number>
//                           [--verdict <file.txt>]
// The number is decimal or 0x-prefixed hexadecimal, fits a signed 32-bit
// integer and is not -1 (0xFFFFFFFF), which the program reads as "no number".
// An image that carries the placeholder generator's mark (FirmwareImageCheck.h)
// makes a placeholder build, which never writes to a real pedal: the image's
// bytes decide, whatever the file is called, and no option can say otherwise.
// --verdict writes that decision, "placeholder" or "release", for the release
// manifest: the one place the build's scripts and packages read it from.

#include "FirmwareImageCheck.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace
{
std::string fileNameOf (const std::string& path)
{
    const auto slash = path.find_last_of ("/\\");
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

std::string generateSource (const std::vector<std::uint8_t>& image, const std::string& imageName,
                            const std::string& product, const std::string& version, std::int32_t firmwareId,
                            bool placeholder)
{
    std::ostringstream out;
    out << "// Generated at build time by EmbedFirmwareImage from " << imageName << ". Do not edit.\n"
        << "#include \"firmware/EmbeddedImage.h\"\n\n"
        << "namespace firmware::embedded\n{\n"
        << "const char productName[] = " << firmwaretools::cppStringLiteral (product) << ";\n"
        << "const char firmwareVersion[] = " << firmwaretools::cppStringLiteral (version) << ";\n"
        << "const std::int32_t firmwareId = " << firmwareId << ";\n"
        << "const std::uint32_t imageSize = " << image.size() << "u;\n"
        << "const bool isPlaceholder = " << (placeholder ? "true" : "false") << ";\n\n"
        << "const unsigned char imageData[" << image.size() << "] = {\n";

    char number[8];

    for (std::size_t i = 0; i < image.size(); ++i)
    {
        std::snprintf (number, sizeof (number), "0x%02X,", static_cast<unsigned> (image[i]));
        out << number << ((i % 20 == 19 || i + 1 == image.size()) ? "\n" : "");
    }

    out << "};\n\n"
        << "static_assert (sizeof (imageData) == " << image.size() << "u);\n"
        << "} // namespace firmware::embedded\n";

    return out.str();
}

int refuse (const std::initializer_list<std::string>& outputs, const std::string& why)
{
    // A stale source or verdict from an earlier image must not be used instead.
    for (const auto& output : outputs)
        if (! output.empty())
            std::remove (output.c_str());

    std::fprintf (stderr, "EmbedFirmwareImage: error: %s\n", why.c_str());
    return 1;
}

/** Writes `content` beside `path` and renames it there, so that an interrupted
    build leaves no half file. Empty, or what went wrong. */
std::string writeWhole (const std::string& path, const std::string& content)
{
    const auto temporary = path + ".tmp";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << content;
        out.close();

        if (! out)
        {
            std::remove (temporary.c_str());
            return "cannot write " + temporary;
        }
    }

    // Replaces an earlier file on every system (std::rename does not on Windows).
    std::error_code renameError;
    std::filesystem::rename (temporary, path, renameError);

    if (renameError)
    {
        std::remove (temporary.c_str());
        return "cannot write " + path;
    }

    return {};
}

std::string valueOf (const std::map<std::string, std::string>& args, const char* key)
{
    // Looked up without operator[], which would add the key and make a
    // missing one look given.
    const auto found = args.find (key);
    return found == args.end() ? std::string() : found->second;
}
} // namespace

int main (int argc, char** argv)
{
    std::map<std::string, std::string> args;

    for (int i = 1; i + 1 < argc; i += 2)
        args[argv[i]] = argv[i + 1];

    const auto output = valueOf (args, "--output");
    const auto verdict = valueOf (args, "--verdict");
    const auto outputs = { output, verdict };

    const auto required = { "--image", "--output", "--product", "--version", "--id" };
    bool complete = argc % 2 == 1 && args.size() == required.size() + (args.count ("--verdict") == 1 ? 1 : 0);

    for (const char* key : required)
        complete = complete && args.count (key) == 1;

    if (! complete)
        return refuse ({}, std::string ("usage: ") + argv[0] + " --image <file.syx> --output <file.cpp> --product <name> --version <text> --id <number> [--verdict <file.txt>]");

    long long id = 0;
    std::string idProblem;

    if (! firmwaretools::parseFirmwareId (args["--id"], id, &idProblem))
        return refuse (outputs, "firmware identifier '" + args["--id"] + "': " + idProblem);

    const auto& imagePath = args["--image"];
    std::ifstream in (imagePath, std::ios::binary);

    if (! in)
        return refuse (outputs, "cannot read the firmware image " + imagePath);

    const std::vector<std::uint8_t> image ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

    if (in.bad())
        return refuse (outputs, "cannot read the firmware image " + imagePath);

    const auto check = firmwaretools::checkFirmwareImage (image);

    if (! check.ok)
        return refuse (outputs, "malformed firmware image " + imagePath + ": " + check.error);

    const auto source = generateSource (image, fileNameOf (imagePath), args["--product"], args["--version"], static_cast<std::int32_t> (id), check.isPlaceholder);

    if (const auto problem = writeWhole (output, source); ! problem.empty())
        return refuse (outputs, problem);

    if (! verdict.empty())
        if (const auto problem = writeWhole (verdict, check.isPlaceholder ? "placeholder\n" : "release\n"); ! problem.empty())
            return refuse (outputs, problem);

    return 0;
}
