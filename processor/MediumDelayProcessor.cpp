#include "processor/MediumDelayProcessor.h"

#include "processor/StateDocument.h"

namespace
{
constexpr const char* kStateType = "Tambrel";
constexpr const char* kProgramName = "Default";

// Skews that put 250 ms, 0.3 m, 1.0 mm and 0.03 % at the middle of the knobs' travel.
constexpr float kTimeSkew = 0.3248434066772461f;
constexpr float kDepthSkew = 0.5532947182655334f;
constexpr float kSizeSkew = 0.6052987575531006f;
constexpr float kFizzSkew = 0.3374417722225189f;

constexpr double kMaxFeedbackGain = 0.949999988079071; // 0.95f widened
constexpr double kTailFloorDb70 = -8.05904782547916;   // ln 10^-3.5
constexpr double kTailCapSeconds = 60.0;
constexpr double kTailExtraSeconds = 0.05;
constexpr double kDefaultCurveRateHz = 48000.0;

juce::ParameterID pid (const char* id) { return { id, params::kVersionHint }; }

// Hosts can set NaN: the framework's ranges clamp infinities but let NaN through, into the
// audio path and the saved state. A NaN keeps the last finite value instead: what the user
// heard goes on, with no jump to a default. Runs on whatever thread sets the value; only
// atomics, no allocation.
template <typename Base, typename Value>
class FiniteParameter : public Base, private juce::AudioProcessorParameter::Listener
{
public:
    template <typename... Args>
    explicit FiniteParameter (Args&&... args) : Base (std::forward<Args> (args)...)
    {
        this->addListener (this); // the first listener, so it hears each change last
    }

    ~FiniteParameter() override { this->removeListener (this); }

private:
    void valueChanged (Value) override
    {
        auto& parameter = static_cast<juce::AudioProcessorParameter&> (*this);
        const float normalised = parameter.getValue();
        if (std::isnan (normalised))
            parameter.setValue (lastFinite.load()); // finite, so this comes back here only once
        else
            lastFinite.store (normalised);
    }

    // The change message still carries the NaN: whoever heard it (a control's attachment)
    // hears the value in force after it.
    void parameterValueChanged (int, float newValue) override
    {
        if (std::isnan (newValue))
            this->sendValueChangedMessageToListeners (static_cast<const juce::AudioProcessorParameter&> (*this).getValue());
    }

    void parameterGestureChanged (int, bool) override {}

    std::atomic<float> lastFinite { static_cast<const juce::AudioProcessorParameter&> (*this).getDefaultValue() };
};

using FloatParameter = FiniteParameter<juce::AudioParameterFloat, float>;
using BoolParameter = FiniteParameter<juce::AudioParameterBool, bool>;

// A choice's own rounding turns NaN into its first item, in the host's conversion already,
// before the value could tell. The same range with NaN left as it is lets it be caught above.
class ChoiceParameter final : public FiniteParameter<juce::AudioParameterChoice, int>
{
public:
    ChoiceParameter (const juce::ParameterID& id, const juce::String& name, const juce::StringArray& items, int defaultItem)
        : FiniteParameter (id, name, items, defaultItem),
          range (0.0f, static_cast<float> (items.size() - 1),
                 [] (float, float end, float v) { return juce::jlimit (0.0f, end, v * end); },
                 [] (float, float end, float v) { return juce::jlimit (0.0f, 1.0f, v / end); },
                 [] (float start, float end, float v) {
                     return std::isnan (v) ? v : static_cast<float> (juce::roundToInt (juce::jlimit (start, end, v)));
                 })
    {
        range.interval = 1.0f;
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    juce::NormalisableRange<float> range;
};

std::unique_ptr<juce::AudioParameterFloat> floatParam (const char* id, const char* name, juce::NormalisableRange<float> range,
                                                       float defaultValue, const char* label)
{
    return std::make_unique<FloatParameter> (pid (id), name, range, defaultValue,
                                             juce::AudioParameterFloatAttributes().withLabel (label));
}
} // namespace

tbmd::BubblyParams mediumFor (double depthM, double sizeMm, double gasFraction)
{
    constexpr double kSpread = 0.35;
    constexpr double kDamping = 0.2;
    return { depthM, sizeMm, gasFraction, kSpread, kDamping };
}

MediumDelayProcessor::MediumDelayProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, kStateType, createLayout())
{
    rawTime = apvts.getRawParameterValue (params::kTime);
    rawSync = apvts.getRawParameterValue (params::kSync);
    rawNote = apvts.getRawParameterValue (params::kNote);
    rawFeedback = apvts.getRawParameterValue (params::kFeedback);
    rawMix = apvts.getRawParameterValue (params::kMix);
    rawOutput = apvts.getRawParameterValue (params::kOutput);
    rawBypass = apvts.getRawParameterValue (params::kBypass);
    rawDepth = apvts.getRawParameterValue (params::kDepth);
    rawSize = apvts.getRawParameterValue (params::kSize);
    rawFizz = apvts.getRawParameterValue (params::kFizz);

    bypassParameter = dynamic_cast<juce::AudioParameterBool*> (apvts.getParameter (params::kBypass));
}

MediumDelayProcessor::~MediumDelayProcessor()
{
    stopDesignThread();
}

juce::AudioProcessorValueTreeState::ParameterLayout MediumDelayProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    juce::StringArray noteNames;
    for (auto* name : kNoteNames)
        noteNames.add (name);

    layout.add (floatParam (params::kTime, "Time", Range (15.0f, 2000.0f, 0.0f, kTimeSkew), 250.0f, "ms"),
                std::make_unique<BoolParameter> (pid (params::kSync), "Sync", false),
                std::make_unique<ChoiceParameter> (pid (params::kNote), "Note", noteNames, 5),
                floatParam (params::kFeedback, "Feedback", Range (0.0f, 95.0f), 50.0f, "%"),
                floatParam (params::kMix, "Mix", Range (0.0f, 100.0f), 40.0f, "%"),
                floatParam (params::kOutput, "Output", Range (-12.0f, 12.0f, 0.1f), 0.0f, "dB"),
                floatParam (params::kDepth, "Depth", Range (0.02f, 1.0f, 0.0f, kDepthSkew), 0.4f, "m"),
                floatParam (params::kSize, "Bubble size", Range (0.3f, 2.5f, 0.0f, kSizeSkew), 1.0f, "mm"),
                floatParam (params::kFizz, "Fizz", Range (0.005f, 0.2f, 0.0f, kFizzSkew), 0.03f, "%"),
                std::make_unique<BoolParameter> (pid (params::kBypass), "Bypass", false));
    return layout;
}

const juce::String MediumDelayProcessor::getName() const { return "Tambrel"; }
bool MediumDelayProcessor::acceptsMidi() const { return false; }
bool MediumDelayProcessor::producesMidi() const { return false; }
bool MediumDelayProcessor::hasEditor() const { return true; }
int MediumDelayProcessor::getNumPrograms() { return 1; }
int MediumDelayProcessor::getCurrentProgram() { return 0; }
void MediumDelayProcessor::setCurrentProgram (int) {}
void MediumDelayProcessor::changeProgramName (int, const juce::String&) {}

const juce::String MediumDelayProcessor::getProgramName (int index)
{
    return index == 0 ? juce::String (kProgramName) : juce::String();
}

juce::AudioProcessorParameter* MediumDelayProcessor::getBypassParameter() const { return bypassParameter; }

bool MediumDelayProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();
    if (in != out)
        return false;
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

// The default medium's curve at 48 kHz, shown by an editor opened before prepareToPlay.
// Made on first use, once per process, so that loading an instance designs nothing.
const std::array<float, tbmd::kCurvePoints>& MediumDelayProcessor::defaultCurve() const
{
    static const auto values = [this] {
        const auto defaultOf = [this] (const char* id) {
            const auto* parameter = apvts.getParameter (id);
            return parameter->convertFrom0to1 (parameter->getDefaultValue());
        };
        const double delaySamples = defaultOf (params::kTime) * kDefaultCurveRateHz / 1000.0;
        tbmd::MediumDesigner oneOff;
        const auto fir = oneOff.design (mediumFor (defaultOf (params::kDepth), defaultOf (params::kSize),
                                                   defaultOf (params::kFizz) / 100.0),
                                        kDefaultCurveRateHz, delaySamples);
        std::array<float, tbmd::kCurvePoints> curve {};
        oneOff.responseDb (fir, kDefaultCurveRateHz, curve.data());
        return curve;
    }();
    return values;
}

double MediumDelayProcessor::defaultCurveRateHz() { return kDefaultCurveRateHz; }

double MediumDelayProcessor::currentTimeMs (double bpm) const
{
    if (! isOn (rawSync->load (std::memory_order_relaxed)))
        return static_cast<double> (rawTime->load (std::memory_order_relaxed));

    constexpr double kMinBpm = 20.0;
    const double tempo = bpm >= kMinBpm ? bpm : kMinBpm; // NaN counts as too slow
    const int note = noteIndexFor (rawNote->load (std::memory_order_relaxed));
    return static_cast<double> (kNoteBeats[(size_t) note]) * (60000.0 / tempo);
}

double MediumDelayProcessor::getTailLengthSeconds() const
{
    const double g = std::clamp (static_cast<double> (rawFeedback->load (std::memory_order_relaxed)) / 100.0, 0.0,
                                 kMaxFeedbackGain);
    const double delayMs = currentTimeMs (lastBlockBpm.load (std::memory_order_relaxed));

    if (! (g >= 0.01))
        return delayMs / 1000.0 + kTailExtraSeconds;

    const double repeats = std::ceil (kTailFloorDb70 / std::log (g));
    return std::min (repeats * delayMs / 1000.0 + kTailExtraSeconds, kTailCapSeconds);
}

void MediumDelayProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void MediumDelayProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! stateTextIsWithinLimits (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    if (auto tree = checkedStateTree (*xml, apvts))
        apvts.replaceState (*tree);
}

void MediumDelayProcessor::stopDesignThread()
{
    if (designThread != nullptr)
    {
        designThread->stop (kThreadStopTimeoutMs);
        designThread.reset();
    }
}

void MediumDelayProcessor::publishCurve (const tbmd::MediumFir& fir)
{
    std::array<float, tbmd::kCurvePoints> values {};
    designer.responseDb (fir, sampleRate, values.data());
    firExchange.publishCurve (values.data(), sampleRate);
}

bool MediumDelayProcessor::readCurveDb (float* destination, double* sampleRateOut) const
{
    switch (firExchange.readCurveDb (destination, sampleRateOut))
    {
        case tbmd::FirExchange::CurveRead::copied:
            return true;
        case tbmd::FirExchange::CurveRead::nonePublished:
        {
            // Nothing designed yet: the default medium's curve.
            const auto& values = defaultCurve();
            std::copy (values.begin(), values.end(), destination);
            if (sampleRateOut != nullptr)
                *sampleRateOut = defaultCurveRateHz();
            return true;
        }
        case tbmd::FirExchange::CurveRead::busy:
            break;
    }
    return false;
}

std::array<const tbmd::MediumFir*, 6> MediumDelayProcessor::firsReadByLoops() const
{
    const auto a = loops[0].firsRead();
    const auto b = loops[1].firsRead();
    return { a[0], a[1], a[2], b[0], b[1], b[2] };
}

void MediumDelayProcessor::freeUnusedSlots()
{
    // A slot stays in use while any loop reads it: the loops can part ways when the guard
    // clears one of them mid-fade, and an idle loop holds none.
    const auto read = firsReadByLoops();
    firExchange.freeUnused (read.data(), read.size());
}

bool MediumDelayProcessor::loopsReadOnlySlotsInUse() const
{
    const auto read = firsReadByLoops();
    return firExchange.onlyInUse (read.data(), read.size());
}

bool MediumDelayProcessor::loopsInStep() const
{
    return loops[0].inStepWith (loops[1]);
}
