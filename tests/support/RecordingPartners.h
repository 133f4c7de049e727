#pragma once

#include "downloader/DownloaderInterface.h"
#include "model/ModelInterface.h"
#include "view/ViewInterface.h"

#include <string>
#include <vector>

namespace testsupport
{

/** One delivery seen by a recording partner. */
struct Delivery
{
    std::string partner;
    int type;
    juce::String payload;               // text, number or bytes as text; empty for plain messages
    const message::BaseMessage* object; // which object arrived: forwarded, or a copy
    /** The message itself, kept alive so that a test can read its fields. */
    juce::Message::Ptr message;
    /** When it was delivered (juce::Time::getMillisecondCounterHiRes). */
    double atMs = 0.0;

    /** The message as its concrete type, or null when it is another one. */
    template <typename MessageType>
    const MessageType* as() const
    {
        return dynamic_cast<const MessageType*> (message.get());
    }

    bool operator== (const Delivery& other) const { return partner == other.partner && type == other.type && payload == other.payload; }
};

/** What a recording partner writes down for a message delivered to it. */
Delivery record (const char* partner, const message::BaseMessage& message);

std::ostream& operator<< (std::ostream& os, const Delivery& d);

/** Describes a message's payload as text, for journals and failure output. */
juce::String describePayload (const message::BaseMessage& message);

using Journal = std::vector<Delivery>;

/** A view, model or downloader stand-in that writes down every message it gets. */
class RecordingView final : public view::ViewInterface
{
public:
    RecordingView (Journal& j, controller::ControllerIF* c = nullptr) : ViewInterface (c), journal (j) {}
    void processMessage (const message::BaseMessage& m) override { journal.push_back (record ("view", m)); }
    Journal& journal;
};

class RecordingDownloader final : public downloader::DownloaderInterface
{
public:
    RecordingDownloader (Journal& j, controller::ControllerIF* c = nullptr) : DownloaderInterface (c), journal (j) {}
    void processMessage (const message::BaseMessage& m) override { journal.push_back (record ("downloader", m)); }
    Journal& journal;
};

class RecordingModel final : public model::ModelInterface
{
public:
    RecordingModel (Journal& j, controller::ControllerIF* c = nullptr) : ModelInterface (c), journal (j) {}
    void processMessage (const message::BaseMessage& m) override { journal.push_back (record ("model", m)); }
    juce::Array<juce::uint8> getNextPackage() override { return {}; }
    juce::String getProductName() const override { return {}; }
    juce::String getFirmwareVersion() const override { return {}; }
    juce::String getFirmwareIdText() const override { return {}; }
    juce::String getHelpText() const override { return {}; }
    void rewind() override {}
    Journal& journal;
};

/** A controller stand-in that records what the component under test posts. */
class RecordingController final : public controller::ControllerIF
{
public:
    explicit RecordingController (Journal& j) : journal (j) {}
    void processMessage (const message::BaseMessage& m) override { journal.push_back (record ("controller", m)); }
    juce::int32 getExitCode() const override { return 0; }
    Journal& journal;
};

} // namespace testsupport
