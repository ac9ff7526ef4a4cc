#include "processor/StateDocument.h"

#include <cfloat>
#include <cmath>
#include <locale>
#include <sstream>

bool stateTextIsValidUtf8 (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 kXmlMagic = 0x21324356; // what copyXmlToBinary writes first
    constexpr int kHeaderBytes = 8;
    if (data == nullptr || sizeInBytes <= kHeaderBytes || juce::ByteOrder::littleEndianInt (data) != kXmlMagic)
        return true; // not wrapped text: the framework turns it down by itself

    const auto* bytes = static_cast<const char*> (data);
    const int length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return true;
    return juce::CharPointer_UTF8::isValidString (bytes + kHeaderBytes, std::min (sizeInBytes - kHeaderBytes, length));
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

std::optional<juce::ValueTree> checkedStateTree (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& apvts)
{
    if (! xml.hasTagName (apvts.state.getType().toString()))
        return std::nullopt;

    auto tree = juce::ValueTree::fromXml (xml);
    if (! tree.isValid())
        return std::nullopt;

    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    for (auto child : tree)
    {
        const auto id = child.getProperty (idProperty).toString();
        if (apvts.getParameter (id) == nullptr || ! child.hasProperty (valueProperty))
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
