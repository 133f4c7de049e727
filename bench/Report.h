#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace bench
{

/** The benchmark's figures, each with its goal: printed as a table and
    written as JSON for comparison between commits. */
class Report final
{
public:
    /** `judged` false (the quick mode) shows goals without verdicts. */
    explicit Report (bool judged);

    /** A figure; `met` empty when it has no goal. */
    void add (const juce::String& name, double value, const juce::String& unit, int decimals,
              const juce::String& goal = {}, std::optional<bool> met = std::nullopt, const juce::String& note = {});
    /** What another run measured for the figure `name` (a run on the real MIDI
        stack), shown in a column of its own under `heading`; not judged. */
    void addBeside (const juce::String& heading, const juce::String& name, const juce::String& text);
    /** A failure to measure something, shown and counted. */
    void problem (const juce::String& what);

    [[nodiscard]] bool hasProblems() const { return ! problems.isEmpty(); }

    void print (std::ostream& out, const juce::String& heading) const;
    bool writeJson (const juce::File& file, const juce::var& context) const;

    /** `value` with exactly `decimals` places. */
    static juce::String fixed (double value, int decimals);

private:
    struct Row
    {
        juce::String name, valueText, unit, goal, note;
        double value;
        std::optional<bool> met;
    };

    const bool judged;
    std::vector<Row> rows;
    juce::String besideHeading;
    std::map<juce::String, juce::String> beside;
    juce::StringArray problems;
};

} // namespace bench
