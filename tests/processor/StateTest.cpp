// Loading saved documents: all or nothing.
#include "processor/MediumDelayProcessor.h"
#include "state/StateDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Feeds saved documents to the processor and checks that each one either takes effect or leaves
// the parameters as they were. A document travels as XML text, goes into the framework's binary
// wrapper through load or wrap, and then into setStateInformation; valueOf reads the outcome. Mix
// is the usual witness: it is 40 in a new processor, so 10 afterwards means the document was
// applied and 40 means it was refused. The later tests turn to what survives a save, what a
// missing value does and how numbers out of range are held.
float valueOf (MediumDelayProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

void load (MediumDelayProcessor& p, const juce::String& xmlText)
{
    // Text that parses is written out again by the XML library, so byte-exact input cannot pass
    // through here; wrap serves for that. Text that does not parse goes in raw, without any
    // wrapper, and an empty text gives a block of size 0.
    juce::MemoryBlock block;
    if (auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    else
        block.append (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Any bytes as the text of the framework's binary wrapper, with its terminating zero.
juce::MemoryBlock wrap (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    // The length counts the terminating zero as well: a text of 10 bytes is announced as 11. The
    // text is written by its size, so zero bytes inside it survive.
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    // The stream may make the block larger than needed while it grows. Flushing trims it to the
    // bytes written, and has to happen before the return because the stream is destroyed only
    // after it.
    out.flush();
    return block;
}

juce::String document (const juce::String& timeValue)
{
    // The value is pasted in unescaped, so it must not contain quotes or markup. Mix stands beside
    // time to show whether a bad time also holds back its valid neighbour.
    return "<Tambrel><PARAM id=\"time\" value=\"" + timeValue + "\"/><PARAM id=\"mix\" value=\"10\"/></Tambrel>";
}

TEST (StateText, AcceptedAndRejectedNumbers)
{
    const std::pair<const char*, double> accepted[] = { { "0", 0.0 },       { "-0", 0.0 }, { "250", 250.0 },
                                                        { "2.5e2", 250.0 }, { ".5", 0.5 }, { "+3", 3.0 },
                                                        { "1E-3", 0.001 } };
    for (const auto& [text, expected] : accepted)
    {
        const auto parsed = parseStateNumber (text);
        ASSERT_TRUE (parsed.has_value()) << text;
        EXPECT_DOUBLE_EQ (*parsed, expected) << text;
    }

    // The limits are those of float, although the result is a double: 1e39 fits a double but
    // exceeds the largest float, about 3.4e38, and 1e-50 would turn into zero as a float. Spaces,
    // a decimal comma, hexadecimal and unfinished exponents are refused too, so no text is read in
    // part.
    const char* rejected[] = { "1,5", " 5",    "5 ", "inf",  "nan",   "0x10", "",
                               "1e",  "1.2.3", "5-", "1e39", "1e-50", "-",    "e5" };
    for (const auto* text : rejected)
        EXPECT_FALSE (parseStateNumber (text).has_value()) << '"' << text << '"';
}

// Each test gets a new processor with default values, but loops inside one test share it. That
// suits loops where every document must be refused; loops that also apply documents create their
// own processor for each case.
struct StateLoading : testing::Test
{
    MediumDelayProcessor processor;
};

TEST_F (StateLoading, WholeDocumentAppliedOrNothing)
{
    struct Case
    {
        const char* timeText;
        bool applied;
    };
    const Case cases[] = { { "0", true },      { "-0", true },   { "250", true },   { "2.5e2", true }, { ".5", true },
                           { "+3", true },     { "1E-3", true }, { "1,5", false },  { " 5", false },   { "5 ", false },
                           { "inf", false },   { "nan", false }, { "0x10", false }, { "", false },     { "1e", false },
                           { "1.2.3", false }, { "5-", false },  { "1e39", false }, { "1e-50", false } };
    for (const auto& c : cases)
    {
        // A shared processor would keep mix at 10 after the first accepted case and make the next
        // refusal look like a success.
        MediumDelayProcessor p;
        load (p, document (c.timeText));
        EXPECT_FLOAT_EQ (valueOf (p, "mix"), c.applied ? 10.0f : 40.0f) << '"' << c.timeText << '"';
        if (c.applied)
            EXPECT_GE (valueOf (p, "time"), 15.0f); // brought into range
        else
            EXPECT_FLOAT_EQ (valueOf (p, "time"), 250.0f);
    }
}

// Found by fuzzing: a parameter or an attribute given twice did not load back the same.
TEST_F (StateLoading, ParameterOrAttributeGivenTwiceIsIgnored)
{
    // The repeats are of three kinds: a whole parameter, the id attribute and the value attribute.
    // In the first two, mix itself is given once and correctly, so its staying at 40 shows that a
    // repeat elsewhere refuses the whole document.
    const char* documents[] = {
        "<Tambrel><PARAM id=\"mix\" value=\"10\"/><PARAM id=\"note\" value=\"3\"/><PARAM id=\"note\" "
        "value=\"7\"/></Tambrel>",
        "<Tambrel><PARAM id=\"mix\" value=\"10\"/><PARAM id=\"feedba\" id=\"fizz\" value=\"0.1\"/></Tambrel>",
        "<Tambrel><PARAM id=\"mix\" value=\"10\" value=\"20\"/></Tambrel>",
    };
    for (const auto* document : documents)
    {
        load (processor, document);
        EXPECT_FLOAT_EQ (valueOf (processor, "mix"), 40.0f) << document;
        // The second document names fizz in its repeated id; a reader that took the last id would
        // set it to 0.1.
        EXPECT_FLOAT_EQ (valueOf (processor, "fizz"), 0.03f) << document;
    }
}

TEST_F (StateLoading, NotAStateAtAll)
{
    const char* inputs[] = { "<Other><PARAM id=\"mix\" value=\"10\"/></Other>", "plain bytes that are no document",
                             "" };
    for (const auto* input : inputs)
    {
        load (processor, input);
        EXPECT_FLOAT_EQ (valueOf (processor, "mix"), 40.0f) << input;
    }
    processor.setStateInformation (nullptr, 0);
    // Begins with the same four bytes that wrap writes, then announces 127 bytes of text (0x7f,
    // low byte first) where only two follow. A length taken from the data must therefore not be
    // believed beyond the size passed in.
    const char junk[] = { 'V', 'C', '2', '!', 0x7f, 0, 0, 0, '<', 'T' };
    processor.setStateInformation (junk, sizeof (junk));
    EXPECT_FLOAT_EQ (valueOf (processor, "mix"), 40.0f);
}

// Found by fuzzing: text ending inside a UTF-8 sequence made the XML reader read past its end.
// A document whose text is not valid UTF-8 is damaged, wherever the bad bytes are.
TEST_F (StateLoading, TextThatIsNotUtf8IsIgnored)
{
    const std::string head = "<Tambrel><PARAM id=\"mix\" value=\"10\"/><Note text=\"";
    const std::string tail = "\"/></Tambrel>";

    // Sequences of two, three and four bytes in the same place as the bad ones below. If this text
    // were refused, the refusals that follow would prove nothing about UTF-8.
    const auto good = wrap (head + "ok \xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5" + tail); // valid text is applied
    MediumDelayProcessor control;
    control.setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_FLOAT_EQ (valueOf (control, "mix"), 10.0f);

    // Covers a lead byte without its followers, bytes that never occur in UTF-8 and a sequence cut
    // short. The last two put a lone lead byte after the root's closing tag, at the very end of
    // the text, where reading the rest of the sequence would leave the text.
    for (const std::string bad :
         { head + "\xee" + tail, head + "\xff\xfe" + tail, head + "\xe2\x82" + tail,
           head + "\xc1\xb2" + tail /* overlong */, head + "\xed\xa0\x80" + tail /* surrogate */,
           head + "ok" + tail + "\xee", head + "ok" + tail + "\xc3" })
    {
        const auto block = wrap (bad);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FLOAT_EQ (valueOf (processor, "mix"), 40.0f);
    }
    // No data counts as within the limits, so this check alone does not tell a caller that there
    // is something to load.
    EXPECT_TRUE (stateTextIsWithinLimits (nullptr, 0));
}

// Documents that are malformed, deeply nested, very large or broken by a zero byte are refused
// before they are parsed: the XML reader recurses once per level and would overflow the stack
// of the thread that loads the state, and on malformed text it can loop for ever.
TEST_F (StateLoading, DeepOrHugeDocumentsAreRefusedUnparsed)
{
    const std::string applied = "<PARAM id=\"mix\" value=\"10\"/>";
    // The levels are those below the root, so the depth is one more: nested (7, true) has eight
    // levels and passes, nested (8, true) has nine and does not. Without closing, the root stays
    // open too.
    const auto nested = [&] (int levels, bool closed) {
        std::string text = "<Tambrel>" + applied;
        for (int i = 0; i < levels; ++i)
            text += "<a>";
        if (closed)
            for (int i = 0; i < levels; ++i)
                text += "</a>";
        return text + (closed ? "</Tambrel>" : "");
    };

    // count attributes a0="" a1="" ..., and elements each carrying perElement of them
    const auto attributes = [] (int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string (i) + "=\"\"";
        return text;
    };
    // Numbering starts again at a0 in each element, so names repeat across elements but never
    // within one, and only the totals are put to the test.
    const auto spread = [&attributes] (int elements, int perElement) {
        std::string text;
        for (int i = 0; i < elements; ++i)
            text += "<b" + attributes (perElement) + "/>";
        return text;
    };

    struct Case
    {
        std::string name, text;
        bool appliedExpected;
    };
    // The pairs at a limit count everything in the document. Root, PARAM and 510 more make 512
    // elements. PARAM's id and value, 15 times 64 and 62 more make 1024 attributes; z on the root
    // is one too many. The 7000 attributes take about 61,900 bytes, below 65,536, so it is their
    // number that refuses them and not the size.
    const Case cases[] = {
        { "root and one level below, with a declaration, comments and escaped brackets",
          "<?xml version=\"1.0\"?>\n<!-- <a><a><a><a><a><a><a><a><a> -->\n<Tambrel uiWidth=\"900\">\n  " + applied
              + "\n  <x note='a/&gt; &lt;/b&gt; >'/>\n</Tambrel>\n",
          true },
        { "a '<' inside an attribute", "<Tambrel>" + applied + "<x note=\"<a>\"/></Tambrel>", false },
        { "an instruction inside the root", "<Tambrel><?<a><a><a>" + applied + "<?>x</Tambrel>", false },
        { "a closing tag of another name", "<Tambrel>" + applied + "<a></b></Tambrel>", false },
        { "never closed", "<Tambrel>" + applied, false },
        { "two roots", "<Tambrel>" + applied + "</Tambrel><Tambrel/>", false },
        { "a declaration of a type", "<!DOCTYPE x><Tambrel>" + applied + "</Tambrel>", false },
        { "an empty comment opener", "<Tambrel><!-->" + applied + "</Tambrel>", false },
        { "eight levels", nested (7, true), true },
        { "nine levels", nested (8, true), false },
        { "a hundred levels", nested (100, true), false },
        { "200 000 levels never closed", nested (200000, false), false },
        { "over 64 KiB", "<Tambrel>" + applied + "<Note text=\"" + std::string (70000, 'x') + "\"/></Tambrel>", false },
        { "512 elements", "<Tambrel>" + applied + spread (510, 0) + "</Tambrel>", true },
        { "513 elements", "<Tambrel>" + applied + spread (511, 0) + "</Tambrel>", false },
        { "text after an early zero byte", "<Tambrel>" + applied + "</Tambrel>" + std::string (1, '\0') + "<Tambrel>",
          false },
        { "zero bytes at the end only", "<Tambrel>" + applied + "</Tambrel>" + std::string (3, '\0'), true },
        { "quote outside an attribute hides nothing", "<Tambrel>" + applied + "<a'><a><a><a><a><a><a><a></Tambrel>",
          false },
        { "a byte-order mark (well-formed, but the reader turns it down)",
          "\xef\xbb\xbf<Tambrel>" + applied + "</Tambrel>", false },
        { "a document type with entities",
          "<!DOCTYPE Tambrel [<!ENTITY w \"900\">]><Tambrel uiWidth=\"&w;\">" + applied + "</Tambrel>", false },
        { "an instruction after the root", "<Tambrel>" + applied + "</Tambrel><?x y?>", false },
        { "character references", "<Tambrel>" + applied + "<x note=\"&#233;&#x20AC;&amp;&lt;\"/></Tambrel>", true },
        { "an undefined entity", "<Tambrel>" + applied + "<x note=\"&nbsp;\"/></Tambrel>", false },
        { "a control character", "<Tambrel>" + applied + "<x note=\"\x01\"/></Tambrel>", false },
        // Attributes: each name is interned and looked up linearly when the tree is built.
        { "64 attributes on one element", "<Tambrel" + attributes (64) + ">" + applied + "</Tambrel>", true },
        { "65 attributes on one element", "<Tambrel" + attributes (65) + ">" + applied + "</Tambrel>", false },
        { "7000 attributes on the root, under 64 KiB", "<Tambrel" + attributes (7000) + ">" + applied + "</Tambrel>",
          false },
        { "1024 attributes in all", "<Tambrel>" + applied + spread (15, 64) + "<b" + attributes (62) + "/></Tambrel>",
          true },
        { "1025 attributes in all",
          "<Tambrel z=\"\">" + applied + spread (15, 64) + "<b" + attributes (62) + "/></Tambrel>", false },
        { "an attribute given twice among many", "<Tambrel" + attributes (40) + " a7=\"\">" + applied + "</Tambrel>",
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MediumDelayProcessor fresh;
        const auto block = wrap (c.text);
        fresh.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FLOAT_EQ (valueOf (fresh, "mix"), c.appliedExpected ? 10.0f : 40.0f);
    }

    // What the plug-in saves is well inside the limits.
    juce::MemoryBlock saved;
    // The check gets the block as saved, wrapper included. Should saving ever outgrow the limits,
    // the plug-in would refuse its own sessions.
    processor.getStateInformation (saved);
    EXPECT_TRUE (stateTextIsWithinLimits (saved.getData(), (int) saved.getSize()));
}

TEST_F (StateLoading, UnknownChildKeptAndSavedAgain)
{
    // An id that belongs to no parameter is not held to the number format: the same text as the
    // value of time would refuse the document. Such children, and attributes of the root like
    // uiWidth, have to come through a load and a save unchanged.
    load (processor, "<Tambrel uiWidth=\"1300\"><PARAM id=\"mix\" value=\"20\"/>"
                     "<PARAM id=\"wobble\" value=\"not a number\"/><Extra note=\"kept\"/></Tambrel>");
    EXPECT_FLOAT_EQ (valueOf (processor, "mix"), 20.0f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("uiWidth"), 1300);
    ASSERT_NE (xml->getChildByAttribute ("id", "wobble"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "wobble")->getStringAttribute ("value"), "not a number");
    ASSERT_NE (xml->getChildByName ("Extra"), nullptr);
}

TEST_F (StateLoading, MissingValueGivesDefaultMissingChildKeepsCurrent)
{
    // Both are moved away from their defaults first, in the 0 to 1 scale, so that going back to
    // the default and staying put give different results. Depth is read back because valueOf
    // answers in the parameter's own units.
    processor.apvts.getParameter ("feedback")->setValueNotifyingHost (0.2f);
    processor.apvts.getParameter ("depth")->setValueNotifyingHost (0.9f);
    const float depthBefore = valueOf (processor, "depth");

    load (processor, "<Tambrel><PARAM id=\"feedback\"/><PARAM id=\"mix\" value=\"70\"/></Tambrel>");
    EXPECT_FLOAT_EQ (valueOf (processor, "feedback"), 50.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "mix"), 70.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "depth"), depthBefore);
}

TEST_F (StateLoading, OutOfRangeValueHeldInRange)
{
    // A well-formed number outside the range does not refuse the document, unlike text that is no
    // number: 120 becomes 95 and -4 becomes 0.
    load (processor, "<Tambrel><PARAM id=\"feedback\" value=\"120\"/><PARAM id=\"note\" value=\"-4\"/></Tambrel>");
    EXPECT_FLOAT_EQ (valueOf (processor, "feedback"), 95.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "note"), 0.0f);
}

TEST_F (StateLoading, SaveThenLoadRestoresEverything)
{
    const std::pair<const char*, float> values[] = { { "time", 0.3f },     { "sync", 1.0f }, { "note", 0.25f },
                                                     { "feedback", 0.7f }, { "mix", 0.65f }, { "output", 0.2f },
                                                     { "depth", 0.45f },   { "size", 0.8f }, { "fizz", 0.1f },
                                                     { "bypass", 1.0f } };
    for (const auto& [id, v] : values)
        processor.apvts.getParameter (id)->setValueNotifyingHost (v);
    processor.apvts.state.setProperty ("uiWidth", 1777, nullptr);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    MediumDelayProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());

    // Compared with the saving processor and not with v, since a parameter with steps may settle
    // on a value near the one it was given.
    for (const auto& [id, v] : values)
        EXPECT_FLOAT_EQ (fresh.apvts.getParameter (id)->getValue(), processor.apvts.getParameter (id)->getValue())
            << id;
    // A property read from XML can come back as text, so the cast to int is needed for the
    // comparison.
    EXPECT_EQ ((int) fresh.apvts.state.getProperty ("uiWidth"), 1777);
}
} // namespace
