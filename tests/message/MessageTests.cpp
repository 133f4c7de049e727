// The message codes below are written out on purpose: an independent check
// of the codes each message class names.

#include <gtest/gtest.h>
#include <cmath>

#include "message/Messages.h"

using namespace message;

namespace
{
// The Array copies the listed bytes, so the result does not depend on the list's short life.
juce::Array<juce::uint8> bytes (std::initializer_list<juce::uint8> list)
{
    return juce::Array<juce::uint8> (list.begin(), (int) list.size());
}

// A difference between the two directions is recorded as a failure without stopping the test; the
// caller gets the answer of the first message.
bool same (const BaseMessage& a, const BaseMessage& b)
{
    // Equality must be symmetric; a one-sided check would hide a bad cast.
    EXPECT_EQ (a.equals (b), b.equals (a));
    return a.equals (b);
}
} // namespace

TEST (MessageCodes, EveryClassCarriesItsOwnCode)
{
    // Several classes share a payload on purpose: "t" is the text of three of them and 0x3A the
    // value of two, so an equality that looked at payloads alone would fail below. A new message
    // class is checked once it has a row here.
    const std::pair<std::unique_ptr<BaseMessage>, int> table[] = {
        { std::make_unique<HelpRequest>(), 0 },
        { std::make_unique<HelpResponse> ("t"), 1 },
        { std::make_unique<CloseRequest>(), 2 },
        { std::make_unique<UpdateRequest>(), 3 },
        { std::make_unique<ProductInfoRequest>(), 4 },
        { std::make_unique<ProductInfoResponse> ("t"), 5 },
        { std::make_unique<UpdateButtonEnable>(), 6 },
        { std::make_unique<UpdateButtonDisable>(), 7 },
        { std::make_unique<TextMessage> ("t"), 10 },
        { std::make_unique<NextPackageRequest>(), 11 },
        { std::make_unique<NextPackageResponse> (0, 1, bytes ({ 0xF0, 0xF7 })), 12 },
        { std::make_unique<ProgressUpdate> (0.5), 13 },
        { std::make_unique<MidiIdRequest>(), 14 },
        { std::make_unique<MidiIdResponse> ((juce::uint16) 0x3A), 15 },
        { std::make_unique<SVNUpdate> ("1", 2), 16 },
        { std::make_unique<SVNNumberRequest>(), 17 },
        { std::make_unique<DeviceNotFound>(), 19 },
        { std::make_unique<DeviceFound> ("boot"), 20 },
        { std::make_unique<UpdateStatus> (1), 21 },
        { std::make_unique<OpenMidiDevice> ((juce::uint16) 0x3A), 22 },
    };

    // The 20 codes are distinct, so of the 400 pairs just the 20 that set a message against itself
    // may be equal.
    for (auto& [msg, code] : table)
    {
        EXPECT_EQ (msg->type, code);

        // Different classes are never equal, payload or not.
        for (auto& [other, otherCode] : table)
            EXPECT_EQ (same (*msg, *other), code == otherCode) << code << " vs " << otherCode;
    }
}

TEST (MessageEquality, PayloadsCompareExactly)
{
    EXPECT_TRUE (same (TextMessage ("Erasing old FW"), TextMessage ("Erasing old FW")));
    // Text differing in case alone counts as different.
    EXPECT_FALSE (same (TextMessage ("Erasing old FW"), TextMessage ("erasing old fw")));
    // Neither class is given a payload, so the class alone must tell them apart.
    EXPECT_FALSE (same (HelpRequest(), CloseRequest()));
    EXPECT_TRUE (same (HelpResponse ("a"), HelpResponse ("a")));
    EXPECT_FALSE (same (HelpResponse ("a"), HelpResponse ("b")));
    // The texts match; the classes do not.
    EXPECT_FALSE (same (ProductInfoResponse ("a"), TextMessage ("a")));

    EXPECT_TRUE (same (ProgressUpdate (0.5), ProgressUpdate (0.5)));
    EXPECT_FALSE (same (ProgressUpdate (0.5), ProgressUpdate (0.25)));
    // NaN is unequal to itself, so even one object compared with itself gives false. A shortcut
    // for identical addresses in equals would break this.
    const ProgressUpdate nan (std::nan (""));
    EXPECT_FALSE (nan.equals (nan));

    EXPECT_TRUE (same (MidiIdResponse (0x3A), MidiIdResponse (0x3A)));
    EXPECT_FALSE (same (MidiIdResponse (0x3A), MidiIdResponse (0x3B)));
    EXPECT_FALSE (same (MidiIdResponse (0x3A), OpenMidiDevice (0x3A)));
    EXPECT_TRUE (same (UpdateStatus (1), UpdateStatus (1)));
    EXPECT_FALSE (same (UpdateStatus (1), UpdateStatus (0)));
    EXPECT_TRUE (same (DeviceFound ("Pedal boot"), DeviceFound ("Pedal boot")));
    EXPECT_FALSE (same (DeviceFound ("Pedal boot"), DeviceFound ("Pedal BOOT")));

    EXPECT_TRUE (same (SVNUpdate ("268578817", 2), SVNUpdate ("268578817", 2)));
    // Each of these two lines changes one field, so leaving either out of the comparison shows.
    EXPECT_FALSE (same (SVNUpdate ("268578817", 2), SVNUpdate ("268578817", 3)));
    EXPECT_FALSE (same (SVNUpdate ("268578817", 2), SVNUpdate ("268578818", 2)));
}

TEST (MessageEquality, PackagesCompareByIndexCountAndEveryByte)
{
    // The cases below differ from this package in one part at a time: index 4 for 3, count 930 for
    // 931, then the bytes.
    const NextPackageResponse reference (3, 931, bytes ({ 0xF0, 0x01, 0x02, 0xF7 }));

    EXPECT_TRUE (same (reference, NextPackageResponse (3, 931, bytes ({ 0xF0, 0x01, 0x02, 0xF7 }))));
    EXPECT_FALSE (same (reference, NextPackageResponse (4, 931, bytes ({ 0xF0, 0x01, 0x02, 0xF7 }))));
    EXPECT_FALSE (same (reference, NextPackageResponse (3, 930, bytes ({ 0xF0, 0x01, 0x02, 0xF7 }))));
    // The three bytes match the start of the reference, so a comparison that stopped at the
    // shorter length would wrongly pass.
    EXPECT_FALSE (same (reference, NextPackageResponse (3, 931, bytes ({ 0xF0, 0x01, 0x02 }))));
    // Here the lengths agree and the third byte alone differs.
    EXPECT_FALSE (same (reference, NextPackageResponse (3, 931, bytes ({ 0xF0, 0x01, 0x03, 0xF7 }))));
    EXPECT_FALSE (same (reference, NextPackageResponse (3, 931, {})));
    // Two empty packages are equal when index and count agree; having no bytes is not a mismatch
    // in itself.
    EXPECT_TRUE (same (NextPackageResponse (931, 931, {}), NextPackageResponse (931, 931, {})));
}
