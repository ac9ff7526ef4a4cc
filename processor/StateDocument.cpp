#include "processor/StateDocument.h"

#include <cfloat>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

// Well-formed UTF-8 as the standard defines it: no overlong forms, no surrogates, nothing
// beyond U+10FFFF. The text ends at the first zero byte.
bool isWellFormedUtf8 (const void* data, int length)
{
    const auto* text = static_cast<const unsigned char*> (data);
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

namespace
{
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

// What the plug-in writes is a root with one level of eleven children, about a kilobyte; the
// limits leave room for children other versions may add and this one carries along.
constexpr int kMaxStateBytes = 64 * 1024;
constexpr int kMaxElements = 512;
constexpr int kMaxNestingDepth = 8;

// A plain, well-formed XML document of bounded shape, checked without recursion: an optional
// declaration, one root element, elements with quoted attributes, text, comments and CDATA.
// The framework's reader is only given such text; on malformed text it can recurse without
// bound or loop for ever.
class XmlChecker
{
public:
    XmlChecker (const unsigned char* textToCheck, int lengthToCheck) : text (textToCheck), length (lengthToCheck)
    {
        // The text ends at its terminating zero.
        for (int i = 0; i < length; ++i)
            if (text[i] == 0)
            {
                length = i;
                break;
            }
    }

    bool check()
    {
        skipSpace();
        if (startsWith ("<?xml") && ! skipPast ("<?xml", "?>"))
            return false;

        int depth = 0;
        bool rootSeen = false;
        while (pos < length)
        {
            if (text[pos] != '<')
            {
                // Text: only inside the root, and never a stray '>' opener for the reader.
                if (depth == 0 && ! isSpace (text[pos]))
                    return false;
                ++pos;
                continue;
            }
            if (startsWith ("<!--"))
            {
                if (! skipPast ("<!--", "-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (depth == 0 || ! skipPast ("<![CDATA[", "]]>"))
                    return false;
            }
            else if (startsWith ("</"))
            {
                pos += 2;
                const auto name = readName();
                skipSpace();
                if (depth == 0 || name.second == 0 || ! expect ('>') || ! sameName (openNames[depth - 1], name))
                    return false;
                --depth;
            }
            else
            {
                ++pos;
                const auto name = readName();
                if (name.second == 0 || (depth == 0 && rootSeen) || ++elements > kMaxElements || depth >= kMaxNestingDepth)
                    return false;
                rootSeen = true;
                bool selfClosing = false;
                if (! readAttributes (selfClosing))
                    return false;
                if (! selfClosing)
                    openNames[depth++] = name;
            }
        }
        return rootSeen && depth == 0;
    }

private:
    using Name = std::pair<int, int>; // start and length

    static bool isSpace (unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isNameChar (unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == '.' || c == ':' || c >= 0x80;
    }

    bool startsWith (const char* prefix) const
    {
        for (int k = 0; prefix[k] != 0; ++k)
            if (pos + k >= length || text[pos + k] != (unsigned char) prefix[k])
                return false;
        return true;
    }

    // Past the terminator that follows the opener at pos.
    bool skipPast (const char* opener, const char* terminator)
    {
        const int size = (int) std::strlen (terminator);
        for (pos += (int) std::strlen (opener); pos + size <= length; ++pos)
            if (startsWith (terminator))
            {
                pos += size;
                return true;
            }
        return false;
    }

    void skipSpace()
    {
        while (pos < length && isSpace (text[pos]))
            ++pos;
    }

    bool expect (unsigned char c)
    {
        if (pos >= length || text[pos] != c)
            return false;
        ++pos;
        return true;
    }

    Name readName()
    {
        const int start = pos;
        if (pos < length && ((text[pos] >= '0' && text[pos] <= '9') || text[pos] == '-' || text[pos] == '.'))
            return { start, 0 };
        while (pos < length && isNameChar (text[pos]))
            ++pos;
        return { start, pos - start };
    }

    bool sameName (Name a, Name b) const
    {
        return a.second == b.second && std::equal (text + a.first, text + a.first + a.second, text + b.first);
    }

    // name="value" pairs up to '>' or "/>"; values never hold '<'.
    bool readAttributes (bool& selfClosing)
    {
        for (;;)
        {
            const bool spaced = pos < length && isSpace (text[pos]);
            skipSpace();
            if (startsWith ("/>"))
            {
                pos += 2;
                selfClosing = true;
                return true;
            }
            if (expect ('>'))
                return true;
            if (! spaced || readName().second == 0)
                return false;
            skipSpace();
            if (! expect ('='))
                return false;
            skipSpace();
            if (pos >= length || (text[pos] != '"' && text[pos] != '\''))
                return false;
            const auto quote = text[pos++];
            while (pos < length && text[pos] != quote)
                if (text[pos++] == '<')
                    return false;
            if (! expect (quote))
                return false;
        }
    }

    const unsigned char* text;
    int length;
    int pos = 0;
    int elements = 0;
    std::array<Name, kMaxNestingDepth> openNames {};
};
} // namespace

bool stateTextIsValidUtf8 (const void* data, int sizeInBytes)
{
    const auto wrapped = wrappedText (data, sizeInBytes);
    return wrapped.text == nullptr || isWellFormedUtf8 (wrapped.text, wrapped.length);
}

bool xmlTextIsWithinLimits (const void* data, int length)
{
    const auto* text = static_cast<const unsigned char*> (data);
    if (length > kMaxStateBytes)
        return false;

    // The text ends at its terminating zero; the reader does not stop at an earlier one and
    // can loop for ever on what follows it.
    const auto* zero = static_cast<const unsigned char*> (std::memchr (text, 0, (size_t) length));
    if (zero != nullptr && std::any_of (zero, text + length, [] (unsigned char c) { return c != 0; }))
        return false;
    return XmlChecker (text, length).check();
}

bool stateTextIsWithinLimits (const void* data, int sizeInBytes)
{
    const auto wrapped = wrappedText (data, sizeInBytes);
    return wrapped.text == nullptr || xmlTextIsWithinLimits (wrapped.text, wrapped.length);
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
// The built tree within the same limits, so whatever is accepted also saves and loads back
// (the text check before parsing can only estimate the depth).
bool treeWithinLimits (const juce::XmlElement& element, int depth, int& elements)
{
    if (depth > kMaxNestingDepth || ++elements > kMaxElements)
        return false;
    for (const auto* child : element.getChildIterator())
        if (! treeWithinLimits (*child, depth + 1, elements))
            return false;
    return true;
}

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

std::optional<juce::ValueTree> checkedDocumentTree (const juce::XmlElement& xml, const juce::String& type,
                                                    const std::function<bool (const juce::String&)>& isParameter)
{
    int elements = 0;
    if (! xml.hasTagName (type) || hasRepeatedAttribute (xml) || ! treeWithinLimits (xml, 1, elements))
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
        if (! isParameter (id))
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
    return tree;
}

std::optional<juce::ValueTree> checkedStateTree (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& apvts)
{
    auto tree = checkedDocumentTree (xml, apvts.state.getType().toString(),
                                     [&apvts] (const juce::String& id) { return apvts.getParameter (id) != nullptr; });
    if (! tree)
        return std::nullopt;

    // A parameter the document does not mention keeps its current value.
    static const juce::Identifier idProperty ("id"), valueProperty ("value"), paramType ("PARAM");
    for (auto* p : apvts.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || tree->getChildWithProperty (idProperty, ranged->paramID).isValid())
            continue;
        juce::ValueTree child (paramType);
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        tree->appendChild (child, nullptr);
    }
    return tree;
}
