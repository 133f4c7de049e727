// The simulated pedal behind a real USB-MIDI link: a USB gadget (configfs,
// the kernel's MIDI function) that the computer's USB-MIDI driver sees as a
// plugged-in pedal, with sim::SimulatedPedal speaking through it. Linux only,
// as root, on a machine with a USB device controller (dummy_hcd in the QEMU
// guest of lab/).
//
// The pedal runs on an in-process virtual MIDI service, as in the tests; this
// program is the host on that service. Whenever the pedal's ports appear, the
// gadget is bound under the ports' name (the USB product string, which the
// USB-MIDI driver makes the port's name); whenever they vanish, it is
// unbound. So the pedal's restart re-enumerates the USB device under the name
// of the firmware it now runs, and its unplugging unplugs it. Bytes from the
// gadget's raw MIDI device go to the pedal's output port as MIDI messages;
// the pedal's answers go back to the raw MIDI device. As over USB, a message
// that arrives while the pedal erases or writes its flash waits in the link
// until the pedal is free (flow control), instead of being lost.
//
//   GadgetPedal --gadget <name> --udc <controller> --report <file> [options]
//
// Options:
//   --fault <f>        healthy (default), never-back, wrong-version,
//                      no-version, unplug-at:<block>, running (a pedal that
//                      runs the new firmware: no boot loader)
//   --plug-in-after <ms>  the pedal is plugged in this long after the start
//   --plug-in-on-signal   the pedal is plugged in when SIGUSR1 arrives
//   --unplug-on-signal    the pedal is unplugged for good when SIGUSR2 arrives
//   --replug-on-signal    when SIGUSR2 arrives the USB cable is pulled and
//                      put back at once: the device re-enumerates as soon as
//                      the host lets it, while the pedal itself (powered on
//                      its own) stays where it was
//   --lose-identity-requests <n>  the first n identity requests from the
//                      host are lost on the way: the pedal never hears them
//   --deaf-for <ms>    every identity request that arrives within this long
//                      of the first one after the first plug-in is lost on
//                      the way: a USB link that takes a while to settle (timed
//                      from the host's first request, so that it outlasts the
//                      host's first search however late that comes)
//   --keep-enumeration    the restart keeps the USB device as it is (same
//                      ports, same name): for hosts that list ports only once
//   --received <file>  every erase command and data block received, as SysEx,
//                      in the order they arrived
//
// It runs until SIGTERM or SIGINT, then writes its report: what the pedal went
// through and the timing of the transfer as the pedal saw it. The pedal's
// times are the kernel's arrival stamps of the raw MIDI input (its framing
// mode); GADGET_PEDAL_NO_FRAMING=1 takes the time this process reads the bytes
// instead, GADGET_PEDAL_TRACE=1 prints each stamped piece on standard error.

#include "firmware/FirmwareClass.h"
#include "midi/Protocol.h"
#include "sim/SimulatedPedal.h"
#include "sim/VirtualMidiService.h"

#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <sound/asound.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
std::atomic<bool> stopRequested { false };
std::atomic<bool> plugInRequested { false };
std::atomic<bool> unplugRequested { false };

void requestPlugIn (int)
{
    plugInRequested = true;
}

void requestUnplug (int)
{
    unplugRequested = true;
}

void requestStop (int)
{
    stopRequested = true;
}

[[noreturn]] void fail (const juce::String& why)
{
    std::cerr << "GadgetPedal: " << why << std::endl;
    std::exit (2);
}

bool writeText (const juce::File& file, const juce::String& text)
{
    // configfs attributes take one write of the whole value.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
    if (fd < 0)
        return false;
    const auto utf8 = text.toStdString();
    const bool written = ::write (fd, utf8.data(), utf8.size()) == (ssize_t) utf8.size();
    ::close (fd);
    return written;
}

//==============================================================================
/** A USB gadget with one MIDI function, in configfs. */
class UsbMidiGadget
{
public:
    UsbMidiGadget (const juce::String& gadgetName, juce::String controllerName)
        : root (juce::File ("/sys/kernel/config/usb_gadget").getChildFile (gadgetName)),
          controller (std::move (controllerName)),
          cardId (gadgetName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").substring (0, 15))
    {
        if (! root.getParentDirectory().isDirectory())
            fail ("no USB gadget configfs at " + root.getParentDirectory().getFullPathName() + " (libcomposite loaded, configfs mounted?)");
        if (root.exists())
            fail ("a gadget " + root.getFullPathName() + " exists already");

        make (root);
        set (root.getChildFile ("idVendor"), "0x1209");
        set (root.getChildFile ("idProduct"), "0x0001");
        make (strings());
        set (strings().getChildFile ("manufacturer"), "orvane");
        make (function());
        set (function().getChildFile ("id"), cardId);
        set (function().getChildFile ("in_ports"), "1");
        set (function().getChildFile ("out_ports"), "1");
        make (configuration());
        if (symlink (function().getFullPathName().toRawUTF8(),
                     configuration().getChildFile (function().getFileName()).getFullPathName().toRawUTF8())
            != 0)
            fail ("could not add the MIDI function to the configuration");
    }

    ~UsbMidiGadget()
    {
        unbind();
        ::unlink (configuration().getChildFile (function().getFileName()).getFullPathName().toRawUTF8());
        ::rmdir (configuration().getFullPathName().toRawUTF8());
        ::rmdir (function().getFullPathName().toRawUTF8());
        ::rmdir (strings().getFullPathName().toRawUTF8());
        ::rmdir (root.getFullPathName().toRawUTF8());
    }

    /** Plugs the device in under this product name. */
    void bind (const juce::String& productName)
    {
        set (strings().getChildFile ("product"), productName);
        set (root.getChildFile ("UDC"), controller);
        bound = true;
    }

    /** Unplugs it. */
    void unbind()
    {
        if (bound)
            set (root.getChildFile ("UDC"), "\n");
        bound = false;
    }

    [[nodiscard]] bool isBound() const { return bound; }

    /** The device side's raw MIDI device, once the function's sound card exists. */
    [[nodiscard]] juce::String findRawMidiDevice() const
    {
        for (const auto& card : juce::File ("/proc/asound").findChildFiles (juce::File::findDirectories, false, "card*"))
            if (card.getChildFile ("id").loadFileAsString().trim() == cardId)
                return "/dev/snd/midiC" + card.getFileName().fromFirstOccurrenceOf ("card", false, false) + "D0";
        return {};
    }

private:
    juce::File strings() const { return root.getChildFile ("strings/0x409"); }
    juce::File function() const { return root.getChildFile ("functions/midi.pedal"); }
    juce::File configuration() const { return root.getChildFile ("configs/c.1"); }

    static void make (const juce::File& folder)
    {
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0755) != 0)
            fail ("could not make " + folder.getFullPathName());
    }

    static void set (const juce::File& attribute, const juce::String& value)
    {
        if (! writeText (attribute, value))
            fail ("could not write \"" + value.trim() + "\" to " + attribute.getFullPathName() + ": " + juce::String (strerror (errno)));
    }

    const juce::File root;
    const juce::String controller;
    const juce::String cardId;
    bool bound = false;
};

//==============================================================================
/** USB's flow control at the pedal's end. A USB device that is busy erasing
    or writing its flash takes no further packets until it is done (the host
    controller retries them), so what the host sends meanwhile waits in the
    link instead of being lost: the device takes each message when it has
    arrived and the device is free. The arrivals are kept for the report. */
struct FlowControl
{
    FlowControl (int eraseMs, int blockMs) : eraseTimeMs (eraseMs), blockWriteMs (blockMs) {}

    /** When the device takes a message with this command that arrived at `arrivedAtMs`. */
    double take (juce::uint8 command, double arrivedAtMs)
    {
        const std::lock_guard<std::mutex> sl (lock);
        arrivals.push_back ({ command, arrivedAtMs });
        const auto takenAtMs = std::max (arrivedAtMs, busyUntilMs);
        if (takenAtMs > arrivedAtMs)
        {
            ++held;
            longestHoldMs = std::max (longestHoldMs, takenAtMs - arrivedAtMs);
        }
        if (command == midi::Protocol::erase)
            busyUntilMs = takenAtMs + eraseTimeMs;
        else if (command == midi::Protocol::dataBlock)
            busyUntilMs = takenAtMs + blockWriteMs;
        return takenAtMs;
    }

    /** When each message with `command` arrived, in order. */
    std::vector<double> arrivalsOf (juce::uint8 command) const
    {
        const std::lock_guard<std::mutex> sl (lock);
        std::vector<double> times;
        for (const auto& [c, t] : arrivals)
            if (c == command)
                times.push_back (t);
        return times;
    }

    const int eraseTimeMs, blockWriteMs;
    mutable std::mutex lock;
    double busyUntilMs = 0.0;
    int held = 0;
    double longestHoldMs = 0.0;
    std::vector<std::pair<juce::uint8, double>> arrivals;
};

//==============================================================================
/** Carries MIDI between the gadget's raw MIDI device and the pedal's ports on
    the virtual service, and binds the gadget as the pedal's ports come and go. */
class Bridge final : private juce::MidiInputCallback
{
public:
    Bridge (sim::VirtualMidiService& serviceToUse,
            sim::SimulatedPedal& pedalToUse,
            UsbMidiGadget& gadgetToUse,
            FlowControl& flowToUse,
            bool keepsEnumeration,
            int identityRequestsToLose,
            int deafAfterPlugInMs)
        : service (serviceToUse), pedal (pedalToUse), gadget (gadgetToUse), flow (flowToUse), keepEnumeration (keepsEnumeration),
          deafForMs (deafAfterPlugInMs), identityRequestsLeftToLose (identityRequestsToLose)
    {
    }

    ~Bridge() override { detach(); }

    /** Whether the pedal's times are the kernel's arrival stamps. */
    [[nodiscard]] bool usesKernelTimes() const { return kernelTimes; }

    /** Identity requests from the host that were lost on the way. */
    [[nodiscard]] int countLostIdentityRequests() const { return identityRequestsLost; }
    [[nodiscard]] int countReplugs() const { return replugs; }
    [[nodiscard]] bool isUnpluggedForGood() const { return unpluggedForGood; }

    /** Pulls the USB cable for good: the pedal runs on, nobody hears it. */
    void unplugForGood()
    {
        closePorts();
        detach();
        attachedInputId = {};
        unpluggedForGood = true;
        std::cout << "GadgetPedal: unplugged" << std::endl;
    }

    /** Pulls the USB cable and puts it back at once. The pedal, powered on its
        own, neither restarts nor notices; the host sees the device go and a
        new one come under the same name. */
    void replug()
    {
        if (unpluggedForGood || attachedInputId.isEmpty())
            return;

        closePorts();
        detach();
        std::cout << "GadgetPedal: unplugged" << std::endl;
        attach (pedal.getPortName());
        openPorts (attachedInputId, pedal.getOutputPortId());
        ++replugs;
        std::cout << "GadgetPedal: plugged in as \"" << pedal.getPortName() << "\"" << std::endl;
    }

    /** Follows the pedal's ports: call often. */
    void follow()
    {
        if (unpluggedForGood)
            return;

        const auto inputId = pedal.getInputPortId();
        const auto outputId = pedal.getOutputPortId();

        if (inputId == attachedInputId)
            return;

        if (inputId.isEmpty())
        {
            closePorts();
            if (! keepEnumeration)
                detach();
            attachedInputId = {};
            return;
        }

        closePorts();
        if (! keepEnumeration || ! gadget.isBound())
        {
            detach();
            attach (pedal.getPortName());
        }
        openPorts (inputId, outputId);
        attachedInputId = inputId;
        std::cout << "GadgetPedal: plugged in as \"" << pedal.getPortName() << "\"" << std::endl;
    }

private:
    void attach (const juce::String& name)
    {
        gadget.bind (name);

        // The function's sound card appears once the host has configured the
        // device.
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        juce::String device;
        while ((device = gadget.findRawMidiDevice()).isEmpty() || ! juce::File (device).exists())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                fail ("the gadget's MIDI device never appeared (20 s)");
            juce::Thread::sleep (5);
        }

        fd = ::open (device.toRawUTF8(), O_RDWR);
        if (fd < 0)
            fail ("could not open " + device + ": " + juce::String (strerror (errno)));

        // The kernel stamps each piece of input with when it arrived from
        // USB (the monotonic clock, as juce::Time::getMillisecondCounterHiRes),
        // so the pedal judges its timing on arrival at the device, not on
        // when this process got round to reading it.
        // The kernel ignores the framing mode of a caller that has not said
        // it speaks this version of the interface.
        const int version = SNDRV_RAWMIDI_VERSION;
        snd_rawmidi_params params {};
        params.stream = SNDRV_RAWMIDI_STREAM_INPUT;
        params.buffer_size = 65536;
        params.avail_min = 1;
        params.no_active_sensing = 1;
        params.mode = SNDRV_RAWMIDI_MODE_FRAMING_TSTAMP | SNDRV_RAWMIDI_MODE_CLOCK_MONOTONIC;
        kernelTimes = std::getenv ("GADGET_PEDAL_NO_FRAMING") == nullptr && ::ioctl (fd, SNDRV_RAWMIDI_IOCTL_USER_PVERSION, &version) == 0
                      && ::ioctl (fd, SNDRV_RAWMIDI_IOCTL_PARAMS, &params) == 0;

        reading = true;
        reader = std::thread ([this] { readFromHost(); });
    }

    void detach()
    {
        reading = false;
        if (reader.joinable())
            reader.join();

        {
            const std::lock_guard<std::mutex> sl (fdLock);
            if (fd >= 0)
                ::close (fd);
            fd = -1;
        }
        gadget.unbind();
    }

    void openPorts (const juce::String& inputId, const juce::String& outputId)
    {
        const std::lock_guard<std::mutex> sl (portLock);
        input = service.openInput (inputId, this);
        output = service.openOutput (outputId);
        if (input != nullptr)
            input->start();
    }

    void closePorts()
    {
        // Destroying the input waits for a callback that is running.
        std::unique_ptr<midi::PortLayer::Input> oldInput;
        {
            const std::lock_guard<std::mutex> sl (portLock);
            oldInput = std::move (input);
            output.reset();
        }
        oldInput.reset();
    }

    // The pedal's answers, on the service's thread.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> sl (fdLock);
        if (fd >= 0)
        {
            const auto written = ::write (fd, message.getRawData(), (size_t) message.getRawDataSize());
            juce::ignoreUnused (written); // a device that is gone takes nothing: as on a cable
        }
    }

    // What the host sent, on the reader's thread.
    struct ToPedal
    {
        Bridge& owner;
        /** When the piece that completes the message arrived. */
        double arrivedAtMs = 0.0;

        void handleIncomingMidiMessage (void*, const juce::MidiMessage& message) const
        {
            const auto* data = message.getRawData();
            const auto command = message.isSysEx() && message.getRawDataSize() > midi::Protocol::commandIndex ? data[midi::Protocol::commandIndex] : (juce::uint8) 0;

            // Lost on the way: the pedal never hears it, as with a request
            // sent while the device was still settling after it appeared.
            const bool identityRequest = message.isSysEx() && command == midi::Protocol::identityRequest;
            const auto nowMs = juce::Time::getMillisecondCounterHiRes();

            // The link settles only a while after the host first speaks.
            if (identityRequest && owner.deafForMs > 0 && ! owner.deafnessStarted)
            {
                owner.deafnessStarted = true;
                owner.deafUntilMs = nowMs + owner.deafForMs;
            }

            const bool settling = nowMs < owner.deafUntilMs;
            if (identityRequest && (owner.identityRequestsLeftToLose > 0 || settling))
            {
                if (! settling)
                    --owner.identityRequestsLeftToLose;
                ++owner.identityRequestsLost;
                std::cout << "GadgetPedal: identity request lost on the way" << std::endl;
                return;
            }

            const auto takenAtMs = owner.flow.take (command, arrivedAtMs);

            // Held in the link until the device is free; what comes after it
            // waits in the kernel's buffer meanwhile.
            while (owner.reading && juce::Time::getMillisecondCounterHiRes() < takenAtMs)
                juce::Thread::sleep (1);

            auto stamped = message;
            stamped.setTimeStamp (takenAtMs);
            const std::lock_guard<std::mutex> sl (owner.portLock);
            if (owner.output != nullptr)
                owner.output->sendMessageNow (stamped);
        }

        void handlePartialSysexMessage (void*, const juce::uint8*, int, double) const {}
    };

    void readFromHost()
    {
        juce::MidiDataConcatenator concatenator { 4096 };
        ToPedal toPedal { *this };
        constexpr size_t frameSize = sizeof (snd_rawmidi_framing_tstamp);
        juce::uint8 buffer[64 * frameSize];

        while (reading)
        {
            pollfd ready { fd, POLLIN, 0 };
            if (::poll (&ready, 1, 20) <= 0)
                continue;
            const auto count = ::read (fd, buffer, sizeof (buffer));
            if (count <= 0)
            {
                // The device went away under us (unbound): wait to be stopped.
                if (count < 0 && errno != EAGAIN && errno != EINTR)
                    while (reading)
                        juce::Thread::sleep (5);
                continue;
            }
            if (! kernelTimes)
            {
                toPedal.arrivedAtMs = juce::Time::getMillisecondCounterHiRes();
                concatenator.pushMidiData (buffer, (int) count, toPedal.arrivedAtMs, (void*) nullptr, toPedal);
                continue;
            }

            for (size_t at = 0; at + frameSize <= (size_t) count; at += frameSize)
            {
                snd_rawmidi_framing_tstamp frame;
                std::memcpy (&frame, buffer + at, frameSize);
                toPedal.arrivedAtMs = (double) frame.tv_sec * 1000.0 + (double) frame.tv_nsec / 1.0e6;
                if (std::getenv ("GADGET_PEDAL_TRACE") != nullptr)
                    std::cerr << "frame type " << (int) frame.frame_type << " length " << (int) frame.length << " at " << juce::String (toPedal.arrivedAtMs, 3)
                              << " (now " << juce::String (juce::Time::getMillisecondCounterHiRes(), 3) << ")" << std::endl;
                concatenator.pushMidiData (frame.data, frame.length, toPedal.arrivedAtMs, (void*) nullptr, toPedal);
            }
        }
    }

    sim::VirtualMidiService& service;
    sim::SimulatedPedal& pedal;
    UsbMidiGadget& gadget;
    FlowControl& flow;
    const bool keepEnumeration;
    const int deafForMs;

    juce::String attachedInputId;
    std::mutex portLock;
    std::unique_ptr<midi::PortLayer::Input> input;
    std::unique_ptr<midi::PortLayer::Output> output;

    std::mutex fdLock;
    int fd = -1;
    bool kernelTimes = false;
    std::atomic<bool> reading { false };
    std::thread reader;

    // Touched by the reader's thread only, or read after it has been joined.
    int identityRequestsLeftToLose = 0;
    bool deafnessStarted = false;
    double deafUntilMs = 0.0;
    std::atomic<int> identityRequestsLost { 0 };
    int replugs = 0;
    bool unpluggedForGood = false;
};

//==============================================================================
juce::String describeGaps (std::vector<double> gaps)
{
    if (gaps.empty())
        return "none";
    std::sort (gaps.begin(), gaps.end());
    const auto at = [&gaps] (double fraction) { return gaps[(size_t) std::min ((double) gaps.size() - 1, std::ceil (fraction * (double) gaps.size()) - 1)]; };
    return "min " + juce::String (gaps.front(), 1) + " median " + juce::String (at (0.5), 1) + " p99 "
           + juce::String (at (0.99), 1) + " max " + juce::String (gaps.back(), 1);
}

juce::String makeReport (const sim::SimulatedPedal& pedal, const FlowControl& flow)
{
    const auto erases = pedal.getReceived (midi::Protocol::erase);
    const auto blocks = pedal.getReceived (midi::Protocol::dataBlock);
    // The timing as the link delivered it, before any wait for the device.
    const auto eraseArrivals = flow.arrivalsOf (midi::Protocol::erase);
    const auto blockArrivals = flow.arrivalsOf (midi::Protocol::dataBlock);

    juce::String report;
    const auto line = [&report] (const juce::String& key, const juce::String& value) { report << key << ": " << value << "\n"; };

    line ("port name", pedal.getPortName().isNotEmpty() ? pedal.getPortName() : juce::String ("(gone)"));
    line ("restarted", pedal.hasRestarted() ? "yes" : "no");
    line ("transfer", pedal.hasRestarted() ? (pedal.isTransferIntact() ? juce::String ("intact") : pedal.getTransferProblem()) : juce::String ("-"));
    line ("running version", "0x" + juce::String::toHexString ((juce::int64) pedal.getRunningVersion()).toUpperCase());
    line ("in boot loader", pedal.isInBootLoader() ? "yes" : "no");
    line ("identity requests", juce::String (pedal.countReceived (midi::Protocol::identityRequest)));
    line ("erase commands", juce::String (erases.size()));
    line ("data blocks", juce::String (blocks.size()));
    line ("version requests", juce::String (pedal.countReceived (midi::Protocol::versionRequest)));
    line ("lost blocks", juce::String (pedal.countLostBlocks()));

    line ("held by flow control", juce::String (flow.held) + " messages, longest " + juce::String (flow.longestHoldMs, 1) + " ms");

    if (! eraseArrivals.empty() && ! blockArrivals.empty())
    {
        std::vector<double> gaps;
        size_t bytes = 0;
        for (const auto& block : blocks)
            bytes += (size_t) block.bytes.size();
        for (size_t i = 1; i < blockArrivals.size(); ++i)
            gaps.push_back (blockArrivals[i] - blockArrivals[i - 1]);
        const auto span = blockArrivals.back() - blockArrivals.front();
        line ("erase wait ms", juce::String (blockArrivals.front() - eraseArrivals.front(), 1));
        line ("block gap ms", describeGaps (gaps));
        line ("bytes per second", span > 0.0 ? juce::String ((double) bytes * 1000.0 / span, 0) : juce::String ("-"));
    }
    return report;
}

void writeReceived (const sim::SimulatedPedal& pedal, const juce::File& file)
{
    juce::MemoryBlock bytes;
    for (const auto& message : pedal.getReceived())
    {
        const auto& b = message.bytes;
        if (b.size() > midi::Protocol::commandIndex
            && (b[midi::Protocol::commandIndex] == midi::Protocol::erase || b[midi::Protocol::commandIndex] == midi::Protocol::dataBlock))
            bytes.append (b.begin(), (size_t) b.size());
    }
    file.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const auto option = [&args] (const juce::String& name) -> juce::String {
        const auto at = args.indexOf (name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : juce::String();
    };

    const auto gadgetName = option ("--gadget");
    const auto controller = option ("--udc");
    const auto reportFile = option ("--report");
    const auto fault = option ("--fault").isNotEmpty() ? option ("--fault") : juce::String ("healthy");
    if (gadgetName.isEmpty() || controller.isEmpty() || reportFile.isEmpty())
        fail ("usage: GadgetPedal --gadget <name> --udc <controller> --report <file> [--fault <f>] [--plug-in-after <ms> | --plug-in-on-signal] "
              "[--unplug-on-signal | --replug-on-signal] [--lose-identity-requests <n>] [--deaf-for <ms>] [--keep-enumeration] [--received <file>]");
    const bool unplugsOnSignal = args.contains ("--unplug-on-signal");
    const bool replugsOnSignal = args.contains ("--replug-on-signal");
    if (unplugsOnSignal && replugsOnSignal)
        fail ("--unplug-on-signal and --replug-on-signal both want SIGUSR2: give one");
    const auto identityRequestsToLose = option ("--lose-identity-requests").getIntValue();

    FirmwareClass firmware;
    auto config = sim::SimulatedPedal::Config::likeHardware();
    const auto forFirmware = sim::SimulatedPedal::Config::forFirmware (firmware);
    config.name = forFirmware.name;
    config.midiId = forFirmware.midiId;
    config.expectedImage = forFirmware.expectedImage;
    config.expectedImageSize = forFirmware.expectedImageSize;
    config.newVersion = forFirmware.newVersion;
    config.pluggedInAfterMs = args.contains ("--plug-in-on-signal") ? -1 : option ("--plug-in-after").getIntValue();
    // A real device sends active sensing; the updater must pass it by.
    config.activeSensingMs = 300;

    if (fault == "never-back")
        config.comesBack = false;
    else if (fault == "wrong-version")
        config.reportedVersion = (juce::uint32) firmware.getFirmwareId() ^ 0x00010000u;
    else if (fault == "no-version")
    {
        config.answersVersion = false;
        config.bootLoaderAnswersVersion = false;
    }
    else if (fault.startsWith ("unplug-at:"))
    {
        config.unplugAtBlock = fault.fromFirstOccurrenceOf (":", false, false).getIntValue();
        config.unpluggedForMs = -1;
    }
    else if (fault == "running")
    {
        config.startsInBootLoader = false;
        config.oldVersion = (juce::uint32) firmware.getFirmwareId();
    }
    else if (fault != "healthy")
        fail ("unknown fault \"" + fault + "\"");

    std::signal (SIGTERM, requestStop);
    std::signal (SIGINT, requestStop);
    std::signal (SIGUSR1, requestPlugIn);
    std::signal (SIGUSR2, requestUnplug);

    UsbMidiGadget gadget (gadgetName, controller);
    sim::VirtualMidiService service;
    service.setSendTimesFromMessages (true);
    sim::SimulatedPedal pedal (service, config);
    FlowControl flow (config.eraseTimeMs, config.blockWriteMs);
    juce::String arrivalTimes = "-";
    juce::String linkEvents;
    {
        Bridge bridge (service, pedal, gadget, flow, args.contains ("--keep-enumeration"), identityRequestsToLose,
                       option ("--deaf-for").getIntValue());
        while (! stopRequested)
        {
            if (plugInRequested.exchange (false))
                pedal.plugIn();
            if (unplugRequested.exchange (false))
            {
                if (unplugsOnSignal)
                    bridge.unplugForGood();
                else if (replugsOnSignal)
                    bridge.replug();
            }
            bridge.follow();
            if (gadget.isBound())
                arrivalTimes = bridge.usesKernelTimes() ? "the kernel's, on arrival from USB" : "read by this process";
            juce::Thread::sleep (2);
        }

        // What happened to the cable, beside what the pedal went through.
        linkEvents << "identity requests lost on the way: " << bridge.countLostIdentityRequests() << "\n"
                   << "replugged: " << bridge.countReplugs() << "\n"
                   << "unplugged for good: " << (bridge.isUnpluggedForGood() ? "yes" : "no") << "\n";
    }

    juce::File (reportFile).replaceWithText (makeReport (pedal, flow) + linkEvents + "arrival times: " + arrivalTimes + "\n", false, false, "\n");
    if (const auto received = option ("--received"); received.isNotEmpty())
        writeReceived (pedal, juce::File (received));
    return 0;
}
