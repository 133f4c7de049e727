/*
 * Turns each message that reaches a test partner into a journal entry and a printable line. The
 * recording classes call record, which takes the payload text from describePayload and adds a
 * reference to the message and a time stamp. Entries are equal when partner, type and payload text
 * agree, so the text made here decides what a test can tell apart.
 */
#include "support/RecordingPartners.h"

#include "message/Messages.h"

#include <ostream>

namespace testsupport
{

juce::String describePayload (const message::BaseMessage& m)
{
    using namespace message;

    if (auto* t = dynamic_cast<const HelpResponse*> (&m))
        return t->text;
    if (auto* t = dynamic_cast<const ProductInfoResponse*> (&m))
        return t->text;
    if (auto* t = dynamic_cast<const TextMessage*> (&m))
        return t->text;
    // Six decimals whatever the value, so 0.5 is written as 0.500000; an expected payload must be
    // spelled the same way.
    if (auto* p = dynamic_cast<const ProgressUpdate*> (&m))
        return juce::String (p->progress, 6);
    if (auto* i = dynamic_cast<const MidiIdResponse*> (&m))
        return juce::String (i->midiId);
    if (auto* i = dynamic_cast<const OpenMidiDevice*> (&m))
        return juce::String (i->midiId);
    if (auto* d = dynamic_cast<const DeviceFound*> (&m))
        return d->deviceName;
    if (auto* s = dynamic_cast<const UpdateStatus*> (&m))
        return juce::String (s->status);
    if (auto* s = dynamic_cast<const SVNUpdate*> (&m))
        return s->svn + "@" + juce::String (s->source);
    // Index 2 of 5 with the bytes F0 00 gives 2/5:f000. At most eight bytes are written, so
    // packages that differ only further on have equal payloads.
    if (auto* n = dynamic_cast<const NextPackageResponse*> (&m))
        return juce::String (n->index) + "/" + juce::String (n->count) + ":" + juce::String::toHexString (n->data.getRawDataPointer(), juce::jmin (n->data.size(), 8), 0);
    return {};
}

// The message must be a reference-counted heap object: the entry's Ptr would delete one on the
// stack when it lets go.
Delivery record (const char* partner, const message::BaseMessage& message)
{
    // Holding a reference keeps the message after JUCE has delivered it.
    return { partner, message.type, describePayload (message), &message, const_cast<message::BaseMessage*> (&message), juce::Time::getMillisecondCounterHiRes() };
}

std::ostream& operator<< (std::ostream& os, const Delivery& d)
{
    return os << d.partner << " <- " << d.type << (d.payload.isEmpty() ? "" : " \"" + d.payload.toStdString() + "\"");
}

} // namespace testsupport
