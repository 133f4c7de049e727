#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#if JUCE_LINUX
#include <X11/Xlib.h>
#include <dlfcn.h>
#endif
#include <filesystem>
#include <system_error>

namespace
{
/** Where JUCE's log goes in a test program. A build with assertions logged
    (the debug build) reports each failed jassert here: inside a test it fails
    that test, outside one (the leak detector at exit, say) it fails the
    program, so a misuse of JUCE is a red test and not a line in the output. */
class FailOnAssertionLogger final : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());

        if (! message.startsWith ("JUCE Assertion failure") && ! message.contains ("Leaked objects detected"))
            return;

        if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        {
            ADD_FAILURE() << message;
            return;
        }

        std::fflush (stderr);
        std::_Exit (3);
    }
};
} // namespace

#if ! JUCE_WINDOWS
/** The user's own settings and logs are no test's business: every test
    program, and every program it starts, keeps its own in a folder that
    goes with it. */
class PrivateConfigFolder final
{
public:
    PrivateConfigFolder()
    {
        char pattern[] = "/tmp/firmware-updater-tests-XXXXXX";

        if (mkdtemp (pattern) != nullptr)
        {
            folder = pattern;
            setenv ("XDG_CONFIG_HOME", pattern, 1);
        }
    }

    ~PrivateConfigFolder()
    {
        std::error_code ignored;
        if (! folder.empty())
            std::filesystem::remove_all (folder, ignored);
    }

private:
    std::filesystem::path folder;
};
#endif

#if JUCE_LINUX
/** JUCE sets X error handlers only for a JUCE application; in a test program
    Xlib's default one would end the process on any error, such as JUCE
    asking after a window that is already gone. The program runs with JUCE's
    handler, which passes errors by; the tests do the same, and say so. JUCE
    loads Xlib at run time, and so does this. */
void passXErrorsByAsTheProgramDoes()
{
    auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
    if (xlib == nullptr)
        return;

    using SetErrorHandler = XErrorHandler (*) (XErrorHandler);
    if (auto set = reinterpret_cast<SetErrorHandler> (dlsym (xlib, "XSetErrorHandler")))
        set ([] (Display*, XErrorEvent* event) {
            std::fprintf (stderr, "X error %d on request %d passed by, as the program does\n", (int) event->error_code, (int) event->request_code);
            return 0;
        });
}
#endif

int main (int argc, char** argv)
{
#if JUCE_LINUX
    passXErrorsByAsTheProgramDoes();
#endif

#if ! JUCE_WINDOWS
    const PrivateConfigFolder privateConfig;
#endif

    // Kept for the whole process, static destruction included, when the leak
    // detector reports.
    static auto* logger = new FailOnAssertionLogger();
    juce::Logger::setCurrentLogger (logger);

    // Message listeners need a MessageManager; windows need the GUI side too.
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
