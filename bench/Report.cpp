/*
 * Collects figures and failures in memory, then renders the same rows twice, as a padded text
 * table and as JSON. Rows keep the order in which they were added. Texts from another run are held
 * apart, keyed by figure name, and joined to a row only at output, so they may be added before or
 * after it.
 */
#include "Report.h"

#include <cstdio>

namespace bench
{

Report::Report (bool judgedToUse) : judged (judgedToUse) {}

juce::String Report::fixed (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

void Report::add (const juce::String& name, double value, const juce::String& unit, int decimals,
                  const juce::String& goal, std::optional<bool> met, const juce::String& note)
{
    // The table gets the rounded text while the JSON gets the full value. When not judged, the
    // verdict is dropped here, so both outputs leave it out.
    rows.push_back ({ name, fixed (value, decimals), unit, goal, note, value, judged ? met : std::nullopt });
}

void Report::addBeside (const juce::String& heading, const juce::String& name, const juce::String& text)
{
    // There is one such column, so the last heading given wins. The name must equal a row's name
    // exactly, or the text appears in neither output.
    besideHeading = heading;
    beside[name] = text;
}

void Report::problem (const juce::String& what)
{
    problems.add (what);
}

void Report::print (std::ostream& out, const juce::String& heading) const
{
    const auto pad = [] (const juce::String& s, int width) { return s.paddedRight (' ', width).toStdString(); };

    // Two more than the column width, for the blanks around each cell: a width of 12 needs 14
    // dashes.
    const auto dashes = [] (int n) { return juce::String::repeatedString ("-", n + 2); };

    const bool besides = ! beside.empty();
    const int besideWidth = juce::jmax (12, besideHeading.length());

    out << heading << "\n\n";
    out << "| " << pad ("Figure", 50) << " | " << pad ("Value", 12) << " | " << pad ("Goal", 12) << " | Met | ";
    if (besides)
        out << pad (besideHeading, besideWidth) << " | ";
    out << "Notes\n";
    out << "|" << dashes (50) << "|" << dashes (12) << "|" << dashes (12) << "|-----|";
    if (besides)
        out << dashes (besideWidth) << "|";
    out << "------\n";

    for (const auto& r : rows)
    {
        const juce::String verdict = r.met.has_value() ? (*r.met ? "yes" : "NO") : "";
        out << "| " << pad (r.name, 50) << " | " << pad (r.valueText + " " + r.unit, 12) << " | " << pad (r.goal, 12)
            << " | " << pad (verdict, 3) << " | ";
        if (besides)
        {
            const auto other = beside.find (r.name);
            out << pad (other != beside.end() ? other->second : juce::String(), besideWidth) << " | ";
        }
        out << r.note << "\n";
    }

    for (const auto& p : problems)
        out << "\nNOT MEASURED: " << p << "\n";
    out << std::flush;
}

bool Report::writeJson (const juce::File& file, const juce::var& context) const
{
    juce::Array<juce::var> figures;

    for (const auto& r : rows)
    {
        // The var made from it below takes shared ownership of this reference-counted object, so
        // nothing is deleted by hand.
        auto* o = new juce::DynamicObject();
        o->setProperty ("name", r.name);
        o->setProperty ("value", r.value);
        o->setProperty ("unit", r.unit);
        if (r.goal.isNotEmpty())
            o->setProperty ("goal", r.goal);
        if (r.note.isNotEmpty())
            o->setProperty ("note", r.note);
        if (r.met.has_value())
            o->setProperty ("met", *r.met);
        if (const auto other = beside.find (r.name); other != beside.end())
            o->setProperty ("besideValue", other->second);
        figures.add (juce::var (o));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("context", context);
    root->setProperty ("figures", figures);
    if (! beside.empty())
        root->setProperty ("besideColumn", besideHeading);
    root->setProperty ("problems", juce::var (problems));

    // The result is not looked at: without the folder the write fails, and that is what the caller
    // is told.
    file.getParentDirectory().createDirectory();
    return file.replaceWithText (juce::JSON::toString (juce::var (root)) + "\n");
}

} // namespace bench
