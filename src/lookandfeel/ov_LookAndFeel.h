#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The updater's colours by name: the look and feel's palette, its drawing
    and the windows' backgrounds all use these. */
namespace lookandfeel::Palette
{
inline const juce::Colour black { 0xff000000 };
inline const juce::Colour white { 0xffffffff };
inline const juce::Colour deepBlue { 0xff0e222c }; ///< window and list backgrounds
inline const juce::Colour darkBlue { 0xff16323f };
inline const juce::Colour accentBlue { 0xff2a657b };
inline const juce::Colour slateBlue { 0xff445b65 };
inline const juce::Colour midGrey { 0xff595c5d };
inline const juce::Colour outlineGrey { 0xff808080 };
inline const juce::Colour lightGrey { 0xff999999 };
inline const juce::Colour linkGrey { 0xffb2b2b2 };
inline const juce::Colour paleGrey { 0xffcfcfcf }; ///< text on the dark backgrounds
inline const juce::Colour glassGrey { 0xffe6e6e6 };
inline const juce::Colour progressText { 0xffe2e2e2 }; ///< also the help text
inline const juce::Colour dimText { 0xff35454d };
inline const juce::Colour editorText { 0xff333333 };
inline const juce::Colour cyan { 0xff00ffff }; ///< the text buttons' colour ids
} // namespace lookandfeel::Palette

/** The updater's own look and feel: a dark blue-grey palette over
    LookAndFeel_V3, with flat drawing for text buttons, labels, the progress
    bar, popup-menu backgrounds, combo boxes, document-window title bars and
    their buttons, linear and rotary sliders and tab buttons.

    Text in the default sans-serif face at the regular weight, which is all the
    windows show, is drawn in the typeface compiled into the program
    (lookandfeel::EmbeddedTypeface); any other face or style comes from the system as
    before. JUCE asks the default look and feel for typefaces, so this holds
    where an instance is the default, as the windows make theirs.

    Everything not overridden here is drawn by LookAndFeel_V3 with the palette
    set in the constructor. Beyond that colour table the object holds only the
    compiled-in typeface, read when first asked for; only the message thread
    uses it.
*/
class ov_LookAndFeel final : public juce::LookAndFeel_V3
{
public:
    /** Sets the palette over LookAndFeel_V3's defaults. */
    ov_LookAndFeel();
    ~ov_LookAndFeel() override;

    //==============================================================================
    // Fonts
    /** The compiled-in typeface for the default sans-serif face, neither bold
        nor italic; LookAndFeel_V3's choice (the system's fonts) for any other. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    //==============================================================================
    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    //==============================================================================
    // Popup menus and combo boxes
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

    //==============================================================================
    // Labels
    void drawLabel (juce::Graphics&, juce::Label&) override;

    //==============================================================================
    // Sliders
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height,
                                     float sliderPos, float minSliderPos, float maxSliderPos,
                                     juce::Slider::SliderStyle, juce::Slider&) override;

    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                juce::Slider::SliderStyle, juce::Slider&) override;

    /** Draws nothing when the area's smaller side is under 10 pixels: the ring's
        outer radius would be zero or negative. */
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

    //==============================================================================
    // Document windows
    /** Draws nothing in a bar without area, such as a window with the system's
        own title bar is painted with; the title is then never measured. */
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h,
                                     int titleSpaceX, int titleSpaceW,
                                     const juce::Image* icon, bool drawTitleTextOnLeft) override;

    /** A new GlassWindowButton, owned by the caller, for DocumentWindow's close,
        minimise and maximise flags; null for any other value. */
    juce::Button* createDocumentWindowButton (int buttonType) override;

    //==============================================================================
    // Tab bars
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

    /** Draws nothing: no line or shadow behind the front tab. */
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;

    //==============================================================================
    // Progress bars
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height,
                          double progress, const juce::String& textToShow) override;

    //==============================================================================
    class GlassWindowButton;

private:
    juce::Typeface::Ptr embeddedSans;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ov_LookAndFeel)
};
