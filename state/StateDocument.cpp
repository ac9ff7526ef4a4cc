#include "state/StateDocument.h"

#include <expat.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <memory>
#include <sstream>
#include <unordered_set>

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

// What the plug-in writes is a root with a child per parameter and the preset session (three
// levels, some sixty elements), about four kilobytes; the
// limits leave room for children other versions may add and this one carries along.
constexpr int kMaxElements = 512;
constexpr int kMaxNestingDepth = 8;
// Each element carries two or three attributes. The framework interns every attribute name and
// looks each one up linearly when it builds a tree, so thousands cost a host milliseconds.
constexpr int kMaxAttributesPerElement = 64;
constexpr int kMaxAttributes = 1024;

// Expat decides whether the text is well-formed XML in UTF-8; its callbacks count elements and
// depth and turn down what this plug-in never writes: a document type (and with it every
// entity declaration) and processing instructions. Expat does not recurse, so the framework's
// recursive reader is only given text of bounded depth that is known to parse.
class LimitedDocument
{
public:
    LimitedDocument()
    {
        if (parser == nullptr)
            return;
        XML_SetUserData (parser.get(), this);
        XML_SetElementHandler (parser.get(), &LimitedDocument::elementStarted, &LimitedDocument::elementEnded);
        XML_SetStartDoctypeDeclHandler (parser.get(), &LimitedDocument::typeDeclared);
        XML_SetProcessingInstructionHandler (parser.get(), &LimitedDocument::instruction);
    }

    bool accepts (const char* text, int length)
    {
        return parser != nullptr && XML_Parse (parser.get(), text, length, XML_TRUE) == XML_STATUS_OK && ! refused
               && elements > 0;
    }

private:
    static LimitedDocument& self (void* userData) { return *static_cast<LimitedDocument*> (userData); }

    void refuse()
    {
        refused = true;
        XML_StopParser (parser.get(), XML_FALSE);
    }

    static void elementStarted (void* userData, const XML_Char*, const XML_Char** attributes)
    {
        auto& document = self (userData);
        int count = 0;
        while (attributes[2 * count] != nullptr && count <= kMaxAttributesPerElement)
            ++count;
        document.attributes += count;
        if (++document.elements > kMaxElements || document.depth >= kMaxNestingDepth || count > kMaxAttributesPerElement
            || document.attributes > kMaxAttributes)
            document.refuse();
        else
            ++document.depth;
    }

    static void elementEnded (void* userData, const XML_Char*) { --self (userData).depth; }

    static void typeDeclared (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        self (userData).refuse();
    }

    static void instruction (void* userData, const XML_Char*, const XML_Char*) { self (userData).refuse(); }

    // The text is UTF-8 whatever its declaration says: that is how the framework reads it.
    std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser { XML_ParserCreate ("UTF-8"),
                                                                           &XML_ParserFree };
    int elements = 0;
    int attributes = 0;
    int depth = 0;
    bool refused = false;
};
} // namespace

bool xmlTextIsWithinLimits (const void* data, int length, int maxBytes)
{
    const auto* text = static_cast<const unsigned char*> (data);
    if (length > maxBytes)
        return false;

    // The text ends at its terminating zero; the reader does not stop at an earlier one and
    // can loop for ever on what follows it.
    const auto* zero = static_cast<const unsigned char*> (std::memchr (text, 0, (size_t) length));
    if (zero != nullptr && std::any_of (zero, text + length, [] (unsigned char c) { return c != 0; }))
        return false;
    int textLength = zero != nullptr ? (int) (zero - text) : length;

    // Expat allows nothing before a declaration; hand-edited files may start with blank lines,
    // which the framework's reader skips.
    while (textLength > 0 && (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n'))
    {
        ++text;
        --textLength;
    }
    return LimitedDocument().accepts (reinterpret_cast<const char*> (text), textLength);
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

// Linear, whatever the count: an element that reached here without Expat's check may carry any.
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    std::unordered_set<juce::String> names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! names.insert (element.getAttributeName (i)).second)
            return true;
    return false;
}
} // namespace

int documentVersion (const juce::ValueTree& tree)
{
    const auto& version = tree.getProperty (kVersionAttribute);
    return version.isVoid() ? 1 : static_cast<int> (version);
}

std::optional<float> valueWhenMissing (const params::Parameter& parameter, int version)
{
    if (parameter.sinceVersion > version)
        return parameter.neutralValue;
    return std::nullopt;
}

std::optional<juce::ValueTree> checkedDocumentTree (const juce::XmlElement& xml, const juce::String& type,
                                                    const std::function<bool (const juce::String&)>& isParameter)
{
    int elements = 0;
    if (! xml.hasTagName (type) || hasRepeatedAttribute (xml) || ! treeWithinLimits (xml, 1, elements))
        return std::nullopt;

    // Up to nine digits: any version a later build may write, and never an overflow.
    constexpr int kMaxVersionDigits = 9;
    if (xml.hasAttribute (kVersionAttribute))
    {
        const auto version = xml.getStringAttribute (kVersionAttribute);
        if (version.isEmpty() || version.length() > kMaxVersionDigits || ! version.containsOnly ("0123456789")
            || version.getIntValue() < 1)
            return std::nullopt;
    }
    for (const auto* child : xml.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return std::nullopt;

    auto tree = juce::ValueTree::fromXml (xml);
    if (! tree.isValid())
        return std::nullopt;

    static const juce::Identifier idProperty ("id"), valueProperty ("value");
    juce::StringArray seen;

    if (tree.hasProperty (kVersionAttribute))
        tree.setProperty (kVersionAttribute, xml.getStringAttribute (kVersionAttribute).getIntValue(), nullptr);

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

    // A parameter the document does not mention keeps its current value, unless the document
    // predates it: then it takes its neutral value, and the document sounds as when it was saved.
    static const juce::Identifier idProperty ("id"), valueProperty ("value"), paramType ("PARAM");
    const int version = documentVersion (*tree);
    for (const auto& p : params::kParameters)
    {
        auto* ranged = apvts.getParameter (p.id);
        if (ranged == nullptr || tree->getChildWithProperty (idProperty, ranged->paramID).isValid())
            continue;
        juce::ValueTree child (paramType);
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty,
                           valueWhenMissing (p, version).value_or (ranged->convertFrom0to1 (ranged->getValue())),
                           nullptr);
        tree->appendChild (child, nullptr);
    }
    return tree;
}
