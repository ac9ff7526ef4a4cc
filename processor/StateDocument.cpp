#include "processor/StateDocument.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

namespace
{
// Well-formed UTF-8 as the standard defines it: no overlong forms, no surrogates, nothing
// beyond U+10FFFF. The text ends at the first zero byte.
bool isWellFormedUtf8 (const unsigned char* text, int length)
{
    const auto continuation = [] (unsigned char c) { return (c & 0xc0) == 0x80; };
    for (int i = 0; i < length && text[i] != 0;)
    {
        const unsigned char c = text[i];
        int extra = 0;
        unsigned char low = 0x80, high = 0xbf; // allowed range of the first continuation byte
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (i + extra >= length && extra > 0)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char b = text[i + k];
            if (! continuation (b) || (k == 1 && (b < low || b > high)))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// The text inside the framework's binary wrapper, as far as the reader would take it; empty
// when the data is not wrapped text (the framework turns that down by itself).
struct WrappedText
{
    const unsigned char* text = nullptr;
    int length = 0;
};

WrappedText wrappedText (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 kXmlMagic = 0x21324356; // what copyXmlToBinary writes first
    constexpr int kHeaderBytes = 8;
    if (data == nullptr || sizeInBytes <= kHeaderBytes || juce::ByteOrder::littleEndianInt (data) != kXmlMagic)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    const int length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};
    return { bytes + kHeaderBytes, std::min (sizeInBytes - kHeaderBytes, length) };
}

struct XmlShape
{
    int elements = 0;
    int deepest = 0;
};

// Element count and deepest nesting of an XML text, found without building anything. Every
// '<' that does not open a comment, declaration or closing tag counts as an element, and a
// quote is only a quote after '=' inside a tag, so the estimate never falls below what the
// reader would build.
XmlShape xmlShape (const unsigned char* text, int length)
{
    const auto startsWith = [&] (int at, const char* prefix) {
        for (int k = 0; prefix[k] != 0; ++k)
            if (at + k >= length || text[at + k] != (unsigned char) prefix[k])
                return false;
        return true;
    };
    const auto skipPast = [&] (int at, const char* terminator) {
        for (; at < length; ++at)
            if (startsWith (at, terminator))
                return at + (int) std::strlen (terminator);
        return length;
    };

    XmlShape shape;
    int depth = 0;
    for (int i = 0; i < length && text[i] != 0;)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        // Each terminator is looked for after its opener, as the reader does: "<?>" opens a
        // processing instruction that runs to a later "?>".
        if (startsWith (i, "<!--"))
            i = skipPast (i + 4, "-->");
        else if (startsWith (i, "<![CDATA["))
            i = skipPast (i + 9, "]]>");
        else if (startsWith (i, "<?"))
            i = skipPast (i + 2, "?>");
        else if (startsWith (i, "<!"))
            i = skipPast (i + 2, ">");
        else if (startsWith (i, "</"))
        {
            --depth;
            i = skipPast (i + 2, ">");
        }
        else
        {
            ++shape.elements;
            shape.deepest = std::max (shape.deepest, ++depth);
            bool afterEquals = false;
            for (++i; i < length; ++i)
            {
                const auto c = (char) text[i];
                if (c == '=')
                    afterEquals = true;
                else if (afterEquals && (c == '"' || c == '\''))
                {
                    while (++i < length && (char) text[i] != c)
                    {
                    }
                    afterEquals = false;
                }
                else if (c == '>')
                {
                    if (text[i - 1] == '/')
                        --depth;
                    ++i;
                    break;
                }
                else if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                    afterEquals = false;
            }
        }
    }
    return shape;
}
} // namespace

bool stateTextIsValidUtf8 (const void* data, int sizeInBytes)
{
    const auto wrapped = wrappedText (data, sizeInBytes);
    return wrapped.text == nullptr || isWellFormedUtf8 (wrapped.text, wrapped.length);
}

bool stateTextIsWithinLimits (const void* data, int sizeInBytes)
{
    // What the plug-in writes is a root with one level of eleven children, about a kilobyte;
    // the limits leave room for children other versions may add and this one carries along.
    // The element count also bounds the reader's recursion should the depth be misjudged.
    constexpr int kMaxStateBytes = 64 * 1024;
    constexpr int kMaxElements = 512;
    constexpr int kMaxNestingDepth = 8;

    const auto wrapped = wrappedText (data, sizeInBytes);
    if (wrapped.text == nullptr)
        return true;
    if (wrapped.length > kMaxStateBytes)
        return false;

    // The text ends at its terminating zero; the reader does not stop at an earlier one and
    // can loop for ever on what follows it.
    const auto* zero = static_cast<const unsigned char*> (std::memchr (wrapped.text, 0, (size_t) wrapped.length));
    if (zero != nullptr && std::any_of (zero, wrapped.text + wrapped.length, [] (unsigned char c) { return c != 0; }))
        return false;
    const auto shape = xmlShape (wrapped.text, wrapped.length);
    return shape.elements <= kMaxElements && shape.deepest <= kMaxNestingDepth;
}

std::optional<double> parseStateNumber (const juce::String& text)
{
    if (! text.containsOnly ("0123456789.eE+-"))
        return std::nullopt;

    std::istringstream in (text.toStdString());
    in.imbue (std::locale::classic());
    double value = 0.0;
    in >> std::noskipws >> value;
    if (in.fail() || in.peek() != std::char_traits<char>::eof())
        return std::nullopt;

    if (! std::isfinite (value) || std::abs (value) > static_cast<double> (FLT_MAX))
        return std::nullopt;
    if (value != 0.0 && static_cast<float> (value) == 0.0f)
        return std::nullopt;
    return value;
}

namespace
{
// An element that repeats an attribute reads differently depending on who looks first.
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        if (names.contains (element.getAttributeName (i)))
            return true;
        names.add (element.getAttributeName (i));
    }
    return false;
}
} // namespace

std::optional<juce::ValueTree> checkedStateTree (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& apvts)
{
    if (! xml.hasTagName (apvts.state.getType().toString()) || hasRepeatedAttribute (xml))
        return std::nullopt;
    for (const auto* child : xml.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return std::nullopt;

    auto tree = juce::ValueTree::fromXml (xml);
    if (! tree.isValid())
        return std::nullopt;

    static const juce::Identifier idProperty ("id"), valueProperty ("value");
    juce::StringArray seen;

    for (auto child : tree)
    {
        const auto id = child.getProperty (idProperty).toString();
        if (apvts.getParameter (id) == nullptr)
            continue;

        // A parameter named twice is ambiguous, and the copy the parameter is not bound to
        // would come back differently on the next load.
        if (seen.contains (id))
            return std::nullopt;
        seen.add (id);

        if (! child.hasProperty (valueProperty))
            continue;

        const auto& value = child.getProperty (valueProperty);
        if (! value.isString())
            return std::nullopt;

        const auto number = parseStateNumber (value.toString());
        if (! number)
            return std::nullopt;

        child.setProperty (valueProperty, *number, nullptr);
    }

    // A parameter the document does not mention keeps its current value.
    static const juce::Identifier paramType ("PARAM");
    for (auto* p : apvts.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || tree.getChildWithProperty (idProperty, ranged->paramID).isValid())
            continue;
        juce::ValueTree child (paramType);
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}
