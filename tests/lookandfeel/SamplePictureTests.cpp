// One board with every control the look and feel draws, written out as a PNG
// for a person to look at, and checked at chosen points.

#include "support/PixelProbe.h"
#include "lookandfeel/ov_LookAndFeel.h"
#include "support/MessageLoop.h"

#include <array>
#include <memory>

#ifndef LOOKANDFEEL_SAMPLE_PNG
#error "LOOKANDFEEL_SAMPLE_PNG must name the picture to write"
#endif

using namespace testsupport;

namespace
{
const juce::Colour background (0xff0e222c); // the main window's background
// Expected in two places below: the window's title bar and the body of a toggle button that is
// off.
const juce::Colour titleGrey (0xff595c5d);

/** Every control of the look and feel, in the states worth seeing. */
class SampleBoard final : public juce::Component
{
public:
    // Puts each control at fixed bounds and gives it the state that the test's probes rely on. The
    // probes are offsets from a control's own position, so moving one is harmless, but changing
    // its size, value or state can move a probe onto another colour.
    SampleBoard()
    {
        // Children with no look and feel of their own find this one through their parent.
        setLookAndFeel (&lnf);
        setSize (800, 560);

        window.setLookAndFeel (&lnf);
        // The title bar has to be drawn by the look and feel, not the system, to appear in the
        // painted picture.
        window.setUsingNativeTitleBar (false);
        addAndMakeVisible (window);
        window.setBounds (10, 10, 380, 70);

        const std::pair<juce::TextButton*, const char*> buttons[] = {
            { &update, "update" }, { &help, "Help" }, { &toggledOn, "On" }, { &toggledOff, "Off" }, { &left, "Left" }, { &right, "Right" }
        };
        auto x = 10;
        for (const auto& [button, text] : buttons)
        {
            button->setButtonText (text);
            addAndMakeVisible (button);
            button->setBounds (x, 90, button == &left || button == &right ? 70 : 90, 28);
            // Left and right touch, so their connected edges meet: left spans x 410 to 480 and
            // right starts at 480. Elsewhere a gap of 10 follows the button.
            x = button->getRight() + (button == &left ? 0 : 10);
        }
        help.setEnabled (false);
        toggledOn.setClickingTogglesState (true);
        toggledOn.setToggleState (true, juce::dontSendNotification);
        // This one stays off but must still be a toggle: the test expects titleGrey here, against
        // darkBlue for a plain button.
        toggledOff.setClickingTogglesState (true);
        left.setConnectedEdges (juce::Button::ConnectedOnRight);
        right.setConnectedEdges (juce::Button::ConnectedOnLeft);

        deviceLabel.setText ("VelvetStack42 boot", juce::dontSendNotification);
        disabledLabel.setText ("Disabled label", juce::dontSendNotification);
        disabledLabel.setEnabled (false);
        addAndMakeVisible (deviceLabel);
        addAndMakeVisible (disabledLabel);
        deviceLabel.setBounds (10, 130, 300, 24);
        disabledLabel.setBounds (320, 130, 200, 24);

        addAndMakeVisible (progressBar);
        addAndMakeVisible (busyBar);
        progressBar.setBounds (10, 165, 380, 24);
        busyBar.setBounds (400, 165, 380, 24);

        for (auto* box : { &comboBox, &disabledComboBox })
        {
            box->addItem ("VelvetStack42", 1);
            box->addItem ("Other pedal", 2);
            box->setSelectedId (1, juce::dontSendNotification);
            addAndMakeVisible (box);
        }
        disabledComboBox.setEnabled (false);
        comboBox.setBounds (10, 200, 180, 26);
        disabledComboBox.setBounds (200, 200, 180, 26);

        using S = juce::Slider;
        const std::pair<S*, S::SliderStyle> sliders[] = {
            { &horizontal, S::LinearHorizontal }, { &bar, S::LinearBar }, { &twoValue, S::TwoValueHorizontal }, { &threeValue, S::ThreeValueHorizontal }, { &vertical, S::LinearVertical }, { &verticalBar, S::LinearBarVertical }, { &twoValueVertical, S::TwoValueVertical }, { &threeValueVertical, S::ThreeValueVertical }, { &rotary, S::RotaryHorizontalVerticalDrag }, { &disabledRotary, S::RotaryHorizontalVerticalDrag }
        };
        // The style comes first because the minimum and maximum values set afterwards are only
        // meant for two- and three-value sliders. Without a text box the whole bounds go to the
        // drawing, which keeps the dials centred where the test probes them.
        for (const auto& [slider, style] : sliders)
        {
            slider->setSliderStyle (style);
            slider->setTextBoxStyle (S::NoTextBox, true, 0, 0);
            slider->setRange (0.0, 10.0);
            addAndMakeVisible (slider);
        }
        for (auto* slider : { &twoValue, &twoValueVertical })
            slider->setMinAndMaxValues (2.0, 7.0, juce::dontSendNotification);
        for (auto* slider : { &threeValue, &threeValueVertical })
        {
            // The limits go in before the middle value, since a three-value slider holds that
            // value between them.
            slider->setMinAndMaxValues (2.0, 8.0, juce::dontSendNotification);
            slider->setValue (5.0, juce::dontSendNotification);
        }
        horizontal.setValue (6.0, juce::dontSendNotification);
        bar.setValue (4.0, juce::dontSendNotification);
        vertical.setValue (3.0, juce::dontSendNotification);
        verticalBar.setValue (7.0, juce::dontSendNotification);
        // JUCE's default dial sweeps 288 degrees clockwise, starting 216 degrees from the top.
        // Nine o'clock (270) is therefore reached at 1.875 and three o'clock (450) at 8.125. This
        // 6.5 covers nine o'clock; the disabled dial's 3.5 covers nine but not three, so its two
        // probes see both parts of the ring.
        rotary.setValue (6.5, juce::dontSendNotification);
        disabledRotary.setValue (3.5, juce::dontSendNotification);
        disabledRotary.setEnabled (false);

        horizontal.setBounds (10, 240, 250, 30);
        bar.setBounds (10, 280, 250, 30);
        twoValue.setBounds (10, 320, 250, 30);
        threeValue.setBounds (10, 360, 250, 30);
        vertical.setBounds (280, 240, 30, 150);
        verticalBar.setBounds (320, 240, 30, 150);
        twoValueVertical.setBounds (360, 240, 30, 150);
        threeValueVertical.setBounds (400, 240, 30, 150);
        rotary.setBounds (450, 240, 100, 100);
        disabledRotary.setBounds (560, 240, 100, 100);

        for (auto* tabs : { &topTabs, &leftTabs })
        {
            // The test expects the front tab in darkBlue, so orange there would mean that the look
            // and feel had used the colour passed in here.
            for (const auto* name : { "One", "Two", "Six" })
                tabs->addTab (name, juce::Colours::orange, -1);
            tabs->setCurrentTabIndex (1);
            addAndMakeVisible (tabs);
        }
        topTabs.setBounds (10, 420, 380, 40);
        leftTabs.setBounds (700, 240, 60, 310);
    }

    ~SampleBoard() override
    {
        // The Component base outlives the member lnf, so the board has to let go of it here,
        // before the members are destroyed.
        window.setLookAndFeel (nullptr);
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (background);
    }

    // Declared ahead of the controls, so it is destroyed after them.
    ov_LookAndFeel lnf;

    // The last argument keeps the window off the desktop; it becomes a child of the board and is
    // painted with it.
    juce::DocumentWindow window { "Firmware Updater", background, juce::DocumentWindow::allButtons, false };
    juce::TextButton update, help, toggledOn, toggledOff, left, right;
    juce::Label deviceLabel, disabledLabel;
    // The bars keep references to these, so they are declared first and outlive the bars. A value
    // outside 0 to 1, such as -1, selects the busy display.
    double progress = 0.6, busy = -1.0;
    juce::ProgressBar progressBar { progress }, busyBar { busy };
    juce::ComboBox comboBox, disabledComboBox;
    juce::Slider horizontal, bar, twoValue, threeValue, vertical, verticalBar, twoValueVertical, threeValueVertical, rotary, disabledRotary;
    juce::TabbedButtonBar topTabs { juce::TabbedButtonBar::TabsAtTop }, leftTabs { juce::TabbedButtonBar::TabsAtLeft };

private:
    JUCE_DECLARE_NON_COPYABLE (SampleBoard)
};

/** A PNG file read apart from the codec that wrote it: the chunks walked and
    their checksums recomputed here, the scanlines inflated by zlib and
    unfiltered here. Reads what the picture needs, 8-bit RGB or RGBA without
    interlacing; anything else is a failure with its reason. */
struct PngPixels
{
    int width = 0, height = 0;
    std::vector<juce::Colour> pixels; // row by row, unpremultiplied
    // Empty after a successful read. When it is set, the size and pixels may be only partly filled
    // in.
    juce::String failure;

    // Does no range check: x and y must lie inside the picture, and failure must be empty.
    juce::Colour at (int x, int y) const { return pixels[(size_t) (y * width + x)]; }
};

// Works bit by bit, lowest bit first, and leaves out the final inversion, which the caller
// applies. The result can thus be passed back in as crc to continue over further data.
juce::uint32 crc32Of (const juce::uint8* data, size_t size, juce::uint32 crc = 0xffffffffu)
{
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        // 0u - (crc & 1u) is a mask: all ones when the bit shifted out is 1, so the polynomial is
        // applied, and zero otherwise.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc;
}

juce::uint32 bigEndian32 (const juce::uint8* p)
{
    // The casts come before the shifts because a byte promotes to a signed int, which a shift by
    // 24 could overflow. Bytes 00 00 00 0d give 13.
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
}

// Picks whichever of left (a), up (b) and upper left (c) is nearest to a + b - c. With 10, 20 and
// 12 the estimate is 18, the distances are 8, 2 and 6, and the result is 20. Ties go to a, then b;
// another order would decode differently from what the encoder meant.
int paeth (int a, int b, int c)
{
    const auto p = a + b - c;
    const auto pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// Checks the signature, walks the chunks while gathering the compressed data, then inflates it and
// undoes the filter of each scanline. The first problem ends the read with its reason in failure.
PngPixels readPng (const juce::MemoryBlock& file)
{
    PngPixels png;
    const auto fail = [&png] (const juce::String& why) { png.failure = why; return png; };
    const auto* bytes = static_cast<const juce::uint8*> (file.getData());
    const auto size = file.getSize();

    static constexpr std::array<juce::uint8, 8> signature { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (size < signature.size() || ! std::equal (signature.begin(), signature.end(), bytes))
        return fail ("no PNG signature");

    // Stays 0 until an acceptable IHDR has been read, which is how a missing one is noticed after
    // the loop.
    int channels = 0;
    bool ended = false;
    juce::MemoryBlock compressed;
    for (size_t at = signature.size(); ! ended;)
    {
        // Twelve bytes are a chunk's fixed cost: length, type and checksum, four each. The
        // subtraction cannot wrap, because at starts within the file and only advances by amounts
        // checked against what remains.
        if (size - at < 12)
            return fail ("a chunk runs past the end of the file");
        const auto length = bigEndian32 (bytes + at);
        if (length > size - at - 12)
            return fail ("a chunk runs past the end of the file");
        const auto* type = bytes + at + 4;
        const auto* data = type + 4;
        const juce::String name (reinterpret_cast<const char*> (type), 4);
        // The checksum covers the type and the data but not the length field, hence length + 4.
        // The stored value follows directly after the data.
        if ((crc32Of (type, length + 4) ^ 0xffffffffu) != bigEndian32 (data + length))
            return fail ("chunk " + name + " fails its checksum");

        if (name == "IHDR")
        {
            if (length != 13)
                return fail ("IHDR of " + juce::String (length) + " bytes");
            png.width = (int) bigEndian32 (data);
            png.height = (int) bigEndian32 (data + 4);
            const auto colourType = data[9];
            channels = colourType == 6 ? 4 : (colourType == 2 ? 3 : 0);
            if (data[8] != 8 || channels == 0 || data[10] != 0 || data[11] != 0 || data[12] != 0)
                return fail ("IHDR outside 8-bit RGB or RGBA, deflate, adaptive filters, no interlacing");
        }
        else if (name == "IDAT")
        {
            // The compressed stream may be split over several IDAT chunks at arbitrary points, so
            // the pieces are joined before inflating.
            compressed.append (data, length);
        }
        // A file without IEND does not loop forever: it runs into the size check above. Chunks of
        // other names are skipped once their checksum has passed.
        ended = name == "IEND";
        at += 12 + length;
    }
    if (channels == 0)
        return fail ("no IHDR");

    // Reads compressed in place without copying it, so that block must outlive the stream. The
    // inflater below does not own the source either.
    juce::MemoryInputStream source (compressed, false);
    juce::GZIPDecompressorInputStream inflater (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryBlock raw;
    inflater.readIntoMemoryBlock (raw);
    const auto stride = (size_t) png.width * (size_t) channels;
    // Each scanline carries one filter byte ahead of its pixels. An 800 by 560 RGBA picture has a
    // stride of 3200 and must inflate to 3201 * 560 = 1792560 bytes. The exact match keeps the
    // reads below inside raw.
    if (raw.getSize() != (stride + 1) * (size_t) png.height)
        return fail ("the scanlines inflate to " + juce::String (raw.getSize()) + " bytes");

    // The first scanline has none above it and is predicted from zeros.
    std::vector<juce::uint8> previous (stride, 0), line (stride);
    const auto* in = static_cast<const juce::uint8*> (raw.getData());
    for (int y = 0; y < png.height; ++y, in += stride + 1)
    {
        const auto filter = in[0];
        // The filter indexes the five predictions below, so larger values must stop here.
        if (filter > 4)
            return fail ("scanline " + juce::String (y) + " has filter " + juce::String (filter));
        for (size_t i = 0; i < stride; ++i)
        {
            // Left is the same channel of the pixel before, taken from bytes already restored in
            // this line; the first pixel has no left neighbour and uses 0.
            const int left = i >= (size_t) channels ? line[i - (size_t) channels] : 0;
            const int up = previous[i];
            const int upLeft = i >= (size_t) channels ? previous[i - (size_t) channels] : 0;
            const int predicted[] = { 0, left, up, (left + up) / 2, paeth (left, up, upLeft) };
            // The sum wraps at 256 as the format requires: 200 + 100 gives 44.
            line[i] = (juce::uint8) (in[1 + i] + predicted[filter]);
        }
        for (int x = 0; x < png.width; ++x)
        {
            const auto* p = line.data() + (size_t) x * (size_t) channels;
            png.pixels.push_back (juce::Colour (p[0], p[1], p[2], channels == 4 ? p[3] : (juce::uint8) 255));
        }
        // The restored line becomes the one above; the other buffer is fully overwritten on the
        // next pass.
        std::swap (previous, line);
    }
    return png;
}
} // namespace

// Paints the board once the busy stripes show, writes that image as a PNG, reads the file back and
// compares it pixel by pixel, then probes the same image for the expected colours.
TEST (SamplePicture, WritesEveryControlToAPictureAndDrawsThemInTheProductColours)
{
    SampleBoard board;
    board.setVisible (true);

    // The busy bar takes its out-of-range value from its timer: wait for the stripes.
    const auto busyArea = board.busyBar.getBounds();
    const auto stripe = mixed (juce::Colours::black, accentBlue, 0.85f);
    juce::Image image;
    const auto stripesShown = [&] {
        // Each attempt repaints the whole board into image, so the picture written and checked
        // below is the one in which the stripes were found.
        image = paintComponent (board);
        return countNear (image, busyArea, stripe, 3) > 0;
    };
    ASSERT_TRUE (testsupport::runLoopUntil (stripesShown, 10000));

    const juce::File file (LOOKANDFEEL_SAMPLE_PNG);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // FileOutputStream appends to an existing file, so an earlier picture has to go first.
    file.deleteFile();
    {
        // The scope closes the stream, so the file is complete before it is read back.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // The file holds exactly what was painted, as a reader other than the
    // codec that wrote it sees it.
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    const auto png = readPng (written);
    ASSERT_TRUE (png.failure.isEmpty()) << png.failure;
    // The sizes must match before the loop, since at() does not check its coordinates.
    ASSERT_EQ (png.width, image.getWidth());
    ASSERT_EQ (png.height, image.getHeight());
    for (auto y = 0; y < image.getHeight(); ++y)
        for (auto x = 0; x < image.getWidth(); ++x)
            ASSERT_LE (channelDistance (png.at (x, y), image.getPixelAt (x, y)), 1) << x << ", " << y;

    // Gives a point in the picture only for direct children of the board, whose positions are
    // relative to it.
    const auto at = [] (const juce::Component& c, int dx, int dy) { return c.getPosition() + juce::Point<int> (dx, dy); };
    const auto check = [&] (juce::Point<int> p, juce::Colour colour, const char* what) { EXPECT_TRUE (pixelIs (image, p.x, p.y, colour)) << what; };

    // The title bar area is relative to the window, so the window's own position is added.
    const auto titleBar = board.window.getTitleBarArea() + board.window.getPosition();
    check (titleBar.getPosition() + juce::Point<int> (4, 4), titleGrey, "title bar");
    check (at (board.update, 5, 14), darkBlue, "button body");
    check (at (board.update, 0, 14), accentBlue, "button outline");
    check (at (board.help, 5, 14), darkBlue, "disabled button body");
    check (at (board.toggledOn, 5, 14), lightGrey, "toggled-on body");
    check (at (board.toggledOff, 5, 14), titleGrey, "toggled-off body");
    // The top right pixel of a button 70 wide; a rounded corner would leave the background showing
    // here.
    check (at (board.left, 69, 0), accentBlue, "square corner where connected");
    // At 0.6 the fill of this 380 wide bar ends near x 228, so the probes at 5 and 370 fall on
    // either side of it.
    check (at (board.progressBar, 5, 12), accentBlue, "progress fill");
    check (at (board.progressBar, 370, 12), juce::Colours::black, "progress background");
    check (at (board.disabledComboBox, 10, 13), slateBlue, "disabled combo box");

    const auto rotaryCentre = board.rotary.getBounds().getCentre();
    check (rotaryCentre + juce::Point<int> (-41, 0), paleGrey, "rotary value at nine o'clock");
    // About 49 pixels from the centre, so still inside the 100 by 100 bounds but outside the ring.
    check (rotaryCentre + juce::Point<int> (-5, -49), background, "nothing beyond the ring");
    const auto disabledCentre = board.disabledRotary.getBounds().getCentre();
    check (disabledCentre + juce::Point<int> (-41, 0), slateBlue, "disabled rotary value at nine o'clock");
    check (disabledCentre + juce::Point<int> (41, 0), darkBlue, "disabled rotary remaining at three o'clock");

    // Index 1 is the tab made current in the constructor. Its position is relative to the bar, so
    // it serves as an offset from the bar.
    auto* frontTab = board.topTabs.getTabButton (1);
    check (at (board.topTabs, frontTab->getX() + 3, frontTab->getHeight() - 3), darkBlue, "front tab");

    EXPECT_GT (inkOver (image, board.deviceLabel.getBounds(), background, paleGrey).strongest, 0.8f) << "label text";
    // The two limits lie far apart, so a disabled label drawn as strongly as an enabled one fails.
    EXPECT_LT (inkOver (image, board.disabledLabel.getBounds(), background, paleGrey).strongest, 0.3f) << "disabled label text";
    // At least a quarter of the bar must be black as well, so a solid fill in the stripe colour
    // does not pass.
    EXPECT_GT (countNear (image, busyArea, juce::Colours::black, 3), busyArea.getWidth() * busyArea.getHeight() / 4) << "busy stripes";
    EXPECT_GT (countNear (image, board.horizontal.getBounds(), juce::Colours::white, 24), 5) << "slider thumb";
}
