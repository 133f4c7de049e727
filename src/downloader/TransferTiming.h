#pragma once

namespace downloader
{

/** The transfer's fixed pauses and counts, in unscaled milliseconds (the
    transfer's pacing scales every pause). Named once, here: the transfer runs
    by them, and the tests, the benchmark and the simulated pedal read them
    from here. */
struct TransferTiming final
{
    /** The erase wait: this many passes of one pause each, then the data blocks
        (or, acknowledged, a failure when the pedal never reported the erase done). */
    static constexpr int erasePasses = 40;
    static constexpr int erasePauseMs = 500;
    static constexpr int eraseWaitMs = erasePasses * erasePauseMs;

    /** The pause after each data block, counted from the moment it was handed
        over whole: the pedal writes the block meanwhile. Unattended runs use
        the shorter one. */
    static constexpr int blockPauseMs = 125;
    static constexpr int unattendedBlockPauseMs = 100;

    /** Acknowledged transfers: how long a block's acknowledgement may take. */
    static constexpr int blockAckTimeoutMs = 1500;

    /** After the last block: one pause, then a series of attempts one pause
        apart to find the restarted pedal. The number is the attempts of one
        series. When a series finds nothing, another starts while the progress
        bar has room for it (each failed series adds
        TransferProgress::perFailedSeries, and the run fails when the bar would
        be full); where the bar stands after the last block depends on the
        image's block count, so how many series an update may run does too. */
    static constexpr int reconnectPauseMs = 1000;
    static constexpr int reconnectAttempts = 30;

    /** From the last block until the restarted pedal is found, the port
        lists are looked at this often: a device that comes or goes while the
        pedal restarts is seen unless it does so between two looks. */
    static constexpr int restartLookMs = 100;

    /** Version reads of the restarted pedal, one pause apart. */
    static constexpr int versionReads = 5;
    static constexpr int versionReadPauseMs = 1000;
    /** Polls of the link's answer wait for a version or closing answer. */
    static constexpr int replyPolls = 20;

    /** How often the idle transfer thread looks whether it should end. */
    static constexpr int idleLookMs = 100;
    /** Until an update starts (unattended: until a pedal answers or the run
        gives up): how often the port lists are looked at for a pedal plugged
        in or out. */
    static constexpr int portLookMs = 1000;
    /** How long a same-named pair that did not answer is asked again at each
        look from the search that first saw it (a pair named like the pedal,
        or one that appeared later): a device's ports may appear before it
        listens. */
    static constexpr int newcomerAskMs = 5000;
    /** After that, a silent pair named like the pedal is still asked at this
        slower pace for as long as nothing answers: a pedal whose USB link
        takes long to settle. */
    static constexpr int silentPedalAskMs = 5000;
    /** Unattended: how long after its first search a run keeps looking for a
        pedal (ports that appear, a silent pair that starts to answer, a port
        that another program lets go) before it ends with none. */
    static constexpr int unattendedSearchMs = 10000;

    /** The pause after a data block in this mode. */
    [[nodiscard]] static constexpr int blockPauseFor (bool autoUpdate) noexcept
    {
        return autoUpdate ? unattendedBlockPauseMs : blockPauseMs;
    }

    TransferTiming() = delete;
};

/** What the progress bar shows of a transfer: the erase wait fills the first
    tenth, pass by pass; the data blocks the rest, block by block; after the
    last block each series of reconnect attempts that did not find the pedal
    adds a twentieth, and the run fails when the bar would be full. Only the
    controller shows a full bar, for a confirmed update. */
struct TransferProgress final
{
    static constexpr double eraseShare = 0.1;
    static constexpr double perErasePass = eraseShare / TransferTiming::erasePasses;
    static constexpr double perFailedSeries = 0.05;

    /** The bar once `sent` of the image's `count` messages are sent. */
    [[nodiscard]] static constexpr double afterBlocks (double sent, double count) noexcept
    {
        return eraseShare + (1.0 - eraseShare) * sent / count;
    }

    TransferProgress() = delete;
};

} // namespace downloader
