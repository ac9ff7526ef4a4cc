/*
 * Builds the parameter set, saves and restores state, turns tempo or taps into a delay time, and
 * keeps the two loops supplied with matching FIRs. Parameter values are read through atomic
 * pointers fetched once in the constructor. A tapped time overrides the Time, Sync and Note
 * parameters while it is not negative, and is written into Time later through an asynchronous
 * update. The FIRs live in the exchange, whose slots may be freed only once neither loop reads
 * them. The design thread shares the exchange and the designer with this object, so it must be
 * stopped before either goes away.
 */
#include "processor/MediumDelayProcessor.h"

#include "state/StateDocument.h"

namespace
{
constexpr const char* kStateType = "Tambrel";
constexpr const char* kProgramName = "Default";

constexpr double kMaxFeedbackGain = 0.949999988079071; // 0.95f widened
// The natural log of a gain of -70 dB. Divided by ln of the feedback gain, it gives the number of
// passes until an echo has fallen that far.
constexpr double kTailFloorDb70 = -8.05904782547916; // ln 10^-3.5
constexpr double kTailCapSeconds = 60.0;
constexpr double kTailExtraSeconds = 0.05;
constexpr double kDefaultCurveRateHz = 48000.0;

// A document's value of one parameter.
void setDocumentValue (juce::ValueTree& state, const char* id, float value)
{
    // An id the document lacks is left out rather than added, so the call can be made on any
    // document. No undo manager is passed, so the change cannot be undone.
    auto child = state.getChildWithProperty ("id", id);
    if (child.isValid())
        child.setProperty ("value", value, nullptr);
}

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
        // The casts go through the base class because the framework's parameter classes make
        // getValue and setValue private.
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
            this->sendValueChangedMessageToListeners (
                static_cast<const juce::AudioProcessorParameter&> (*this).getValue());
    }

    void parameterGestureChanged (int, bool) override {}

    // Starts at the normalised default, so a NaN that arrives before any other value falls back to
    // the default.
    std::atomic<float> lastFinite { static_cast<const juce::AudioProcessorParameter&> (*this).getDefaultValue() };
};

using FloatParameter = FiniteParameter<juce::AudioParameterFloat, float>;
using BoolParameter = FiniteParameter<juce::AudioParameterBool, bool>;

// A choice's own rounding turns NaN into its first item, in the host's conversion already,
// before the value could tell. The same range with NaN left as it is lets it be caught above.
class ChoiceParameter final : public FiniteParameter<juce::AudioParameterChoice, int>
{
public:
    // The three lambdas map 0..1 to an index, an index to 0..1, and snap to a whole index. With
    // four items the end is 3, so 0.4 becomes 1.2 and snaps to item 1. The limits pass NaN on
    // because comparisons with it are false, and the snap returns it before rounding can turn it
    // into an integer.
    ChoiceParameter (const juce::ParameterID& id, const juce::String& parameterName, const juce::StringArray& items,
                     int defaultItem)
        : FiniteParameter (id, parameterName, items, defaultItem),
          range (
              0.0f, static_cast<float> (items.size() - 1),
              [] (float, float end, float v) { return juce::jlimit (0.0f, end, v * end); },
              [] (float, float end, float v) { return juce::jlimit (0.0f, 1.0f, v / end); },
              [] (float start, float end, float v) {
                  return std::isnan (v) ? v : static_cast<float> (juce::roundToInt (juce::jlimit (start, end, v)));
              })
    {
        range.interval = 1.0f;
    }

    // The framework's conversions ask for the range through this virtual call, so the override is
    // what puts the NaN-keeping range into use in place of the base class's own.
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    juce::NormalisableRange<float> range;
};

// Turns one table row into a parameter object. Switch and Choice return from inside the switch,
// and Continuous breaks out to the float parameter below, the only kind that uses the row's range,
// step, skew and unit.
std::unique_ptr<juce::RangedAudioParameter> parameterFor (const params::Parameter& p)
{
    const juce::ParameterID id { p.id, p.sinceVersion };
    switch (p.kind)
    {
        case params::Kind::Switch: return std::make_unique<BoolParameter> (id, p.name, p.defaultValue > 0.5f);
        case params::Kind::Choice:
            return std::make_unique<ChoiceParameter> (id, p.name, juce::StringArray (p.choices, p.numChoices),
                                                      static_cast<int> (p.defaultValue));
        case params::Kind::Continuous: break;
    }
    return std::make_unique<FloatParameter> (id, p.name,
                                             juce::NormalisableRange<float> (p.minValue, p.maxValue, p.step, p.skew),
                                             p.defaultValue,
                                             juce::AudioParameterFloatAttributes().withLabel (
                                                 juce::String::fromUTF8 (p.unit)));
}
} // namespace

tbmd::BubblyParams mediumFor (double depthM, double sizeMm, double gasFraction, double temperatureC,
                              double belowSurfaceM)
{
    constexpr double kSpread = 0.35;
    constexpr double kDamping = 0.2;
    return { depthM, sizeMm, gasFraction, kSpread, kDamping, temperatureC, belowSurfaceM };
}

MediumDelayProcessor::MediumDelayProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, kStateType, createLayout())
{
    // Each pointer leads to an atomic owned by apvts that stays in place for its lifetime, also
    // when the state is replaced. Keeping them here spares later reads a lookup by name.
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
    rawStereo = apvts.getRawParameterValue (params::kStereo);
    rawSpread = apvts.getRawParameterValue (params::kSpread);
    rawWidth = apvts.getRawParameterValue (params::kWidth);
    rawDuck = apvts.getRawParameterValue (params::kDuck);
    rawTemperature = apvts.getRawParameterValue (params::kTemperature);
    rawPressureDepth = apvts.getRawParameterValue (params::kPressureDepth);
    rawFreeze = apvts.getRawParameterValue (params::kFreeze);
    rawDrift = apvts.getRawParameterValue (params::kDrift);
    rawDriftRate = apvts.getRawParameterValue (params::kDriftRate);

    bypassParameter = dynamic_cast<juce::AudioParameterBool*> (apvts.getParameter (params::kBypass));
    tapParameter = apvts.getParameter (params::kTap);
    tapParameter->addListener (&tapListener);
}

MediumDelayProcessor::~MediumDelayProcessor()
{
    // The thread goes first because it works on members of this object. Cancelling the update next
    // keeps handleAsyncUpdate from being called on a processor that no longer exists.
    stopDesignThread();
    cancelPendingUpdate();
    tapParameter->removeListener (&tapListener);
}

juce::AudioProcessorValueTreeState::ParameterLayout MediumDelayProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& p : params::kParameters)
        layout.add (parameterFor (p));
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
    // The input must match the output, so mono to stereo is refused; only mono to mono and stereo
    // to stereo pass.
    if (in != out)
        return false;
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

// The default medium's curve at 48 kHz, shown by an editor opened before prepareToPlay.
// Made on first use, once per process, so that loading an instance designs nothing.
const std::array<float, tbmd::kCurvePoints>& MediumDelayProcessor::defaultCurve() const
{
    // The language runs this initialiser once even if several threads arrive together; the others
    // wait. It reads parameter defaults, not current values, so which instance comes first makes
    // no difference.
    static const auto values = [this] {
        const auto defaultOf = [this] (const char* id) {
            const auto* parameter = apvts.getParameter (id);
            return parameter->convertFrom0to1 (parameter->getDefaultValue());
        };
        // Milliseconds to samples: 500 ms at 48 kHz is 24000 samples.
        const double delaySamples = defaultOf (params::kTime) * kDefaultCurveRateHz / 1000.0;
        tbmd::MediumDesigner oneOff;
        const auto fir = oneOff.design (mediumFor (defaultOf (params::kDepth), defaultOf (params::kSize),
                                                   defaultOf (params::kFizz) / 100.0, defaultOf (params::kTemperature),
                                                   defaultOf (params::kPressureDepth)),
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
    // A negative value means that no tapped time is in force. Zero or more wins over both the
    // synced note and the Time parameter.
    if (const double tapped = tappedMs.load (std::memory_order_relaxed); tapped >= 0.0)
        return tapped;

    if (! isOn (rawSync->load (std::memory_order_relaxed)))
        return static_cast<double> (rawTime->load (std::memory_order_relaxed));

    constexpr double kMinBpm = 20.0;
    const double tempo = bpm >= kMinBpm ? bpm : kMinBpm; // NaN counts as too slow
    const int note = noteIndexFor (rawNote->load (std::memory_order_relaxed));
    // Beats times milliseconds per beat: one beat at 120 bpm is 500 ms. A tempo of 10 is raised to
    // 20, which makes the same beat 3000 ms.
    return static_cast<double> (kNoteBeats[(size_t) note]) * (60000.0 / tempo);
}

double MediumDelayProcessor::getTailLengthSeconds() const
{
    const double g = std::clamp (static_cast<double> (rawFeedback->load (std::memory_order_relaxed)) / 100.0, 0.0,
                                 kMaxFeedbackGain);
    // The delay actually in force: a note at a very fast tempo is held at the shortest delay.
    const double delayMs = 1000.0 * delayInForce (lastBlockBpm.load (std::memory_order_relaxed)).samples / sampleRate;

    // Below one percent feedback a single delay is the whole tail. This also keeps ln(0) out of
    // the division below, and the negated test sends a NaN gain this way too.
    if (! (g >= 0.01))
        return delayMs / 1000.0 + kTailExtraSeconds;

    // With g = 0.5, 8.059 / 0.693 is 11.6, so 12 repeats; at 500 ms that gives 6.05 s. With g =
    // 0.95 it takes 158 repeats, 79 s at the same delay, which the cap cuts to 60 s.
    const double repeats = std::ceil (kTailFloorDb70 / std::log (g));
    return std::min (repeats * delayMs / 1000.0 + kTailExtraSeconds, kTailCapSeconds);
}

void MediumDelayProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // This is a copy, so the edits below change what is saved and leave the live parameters alone.
    auto state = apvts.copyState();
    state.setProperty (kVersionAttribute, params::currentStateVersion(), nullptr);
    // A session saved right after tapping keeps the tapped time, even before the parameters
    // have taken it; a tap held down is not saved as one.
    if (const double tapped = tappedMs.load (std::memory_order_relaxed); tapped >= 0.0)
    {
        setDocumentValue (state, params::kTime, static_cast<float> (tapped));
        setDocumentValue (state, params::kSync, 0.0f);
    }
    setDocumentValue (state, params::kTap, 0.0f);
    if (auto xml = state.createXml())
    {
        // release() hands the element to xml, which deletes it along with its other children.
        xml->addChildElement (presetSession.createXml().release());
        copyXmlToBinary (*xml, destData);
    }
}

void MediumDelayProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The size limits are checked before parsing, and each later check also returns before
    // anything is changed, so a rejected document leaves the current state as it was.
    if (! stateTextIsWithinLimits (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    if (auto tree = checkedStateTree (*xml, apvts))
    {
        setDocumentValue (*tree, params::kTap, 0.0f);
        // Counts every tap so far as written, so an update still pending finds nothing new and
        // cannot put an older tapped time over the restored one. This has to come before the
        // parameters are replaced.
        tapsWritten = tapsSet.load (std::memory_order_acquire);
        tapCancelled.store (true, std::memory_order_release);
        // The preset session is kept by presetSession, not in the parameters' tree.
        for (auto child = tree->getChildWithName (PresetSession::kElement); child.isValid();
             child = tree->getChildWithName (PresetSession::kElement))
            tree->removeChild (child, nullptr);
        apvts.replaceState (*tree);

        int sessions = 0;
        for (const auto* element : xml->getChildWithTagNameIterator (PresetSession::kElement))
            sessions += element != nullptr ? 1 : 0;
        // Two of them are as damaged as a broken one.
        presetSession.restore (sessions == 1 ? xml->getChildByName (PresetSession::kElement) : nullptr,
                               documentVersion (*tree));
    }
}

void MediumDelayProcessor::handleAsyncUpdate() { writeTappedTime(); }

void MediumDelayProcessor::announceTaps()
{
    const auto set = tapsSet.load (std::memory_order_acquire);
    if (set == tapsAnnounced)
        return;
    // Remembering the count gives one trigger per new count, however often this is called. Taps
    // that arrive before the update runs are written together, with the latest time.
    tapsAnnounced = set;
    triggerAsyncUpdate();
}

void MediumDelayProcessor::writeTappedTime()
{
    const auto set = tapsSet.load (std::memory_order_acquire);
    if (set == tapsWritten)
        return;
    tapsWritten = set;
    const double ms = tappedMs.load (std::memory_order_relaxed);
    if (ms < 0.0)
        return;

    // The begun count rises before the first parameter changes and the ended count after the last,
    // so the two differ while the writes are under way.
    tapWritesBegun.fetch_add (1, std::memory_order_acq_rel);
    const auto write = [] (juce::RangedAudioParameter& parameter, float value) {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
        parameter.endChangeGesture();
    };
    write (*apvts.getParameter (params::kTime), static_cast<float> (ms));
    // Sync would make the Time parameter be ignored, so it is turned off, but only when it is on,
    // to spare the host an empty gesture.
    if (isOn (rawSync->load (std::memory_order_relaxed)))
        write (*apvts.getParameter (params::kSync), 0.0f);
    // Read back rather than taken from ms, because the parameter's range may have limited or
    // rounded the value. It is stored before the ended count rises, so whoever sees that count
    // also sees this time.
    tapWrittenTime.store (rawTime->load (std::memory_order_relaxed), std::memory_order_release);
    tapWritesEnded.fetch_add (1, std::memory_order_acq_rel);
}

void MediumDelayProcessor::stopDesignThread()
{
    if (designThread != nullptr)
    {
        // The thread is asked to end and waited for before the object is destroyed. With no thread
        // this does nothing, so it can be called repeatedly.
        designThread->stop (kThreadStopTimeoutMs);
        designThread.reset();
    }
}

// Uses the shared designer on the calling thread, so it must not run while the design thread does.
// An invalid sideFir means both sides share one curve, and null is published for the second.
void MediumDelayProcessor::publishCurve (const tbmd::MediumFir& fir, const tbmd::MediumFir& sideFir)
{
    std::array<float, tbmd::kCurvePoints> values {}, sideValues {};
    designer.responseDb (fir, sampleRate, values.data());
    if (sideFir.valid)
        designer.responseDb (sideFir, sampleRate, sideValues.data());
    firExchange.publishCurve (values.data(), sampleRate, sideFir.valid ? sideValues.data() : nullptr);
}

bool MediumDelayProcessor::readCurveDb (float* destination, double* sampleRateOut) const
{
    return readSideCurveDb (0, destination, sampleRateOut);
}

bool MediumDelayProcessor::sidesDiffer() const { return sidesApart.load (std::memory_order_relaxed); }

bool MediumDelayProcessor::readSideCurveDb (int side, float* destination, double* sampleRateOut) const
{
    // Any side other than 1 reads as the left. A busy exchange gives false, and the caller may ask
    // again later.
    switch (firExchange.readCurveDb (destination, sampleRateOut, side == 1 ? 1 : 0))
    {
        case tbmd::FirExchange::CurveRead::copied: return true;
        case tbmd::FirExchange::CurveRead::nonePublished:
        {
            // Nothing designed yet: the default medium's curve.
            const auto& values = defaultCurve();
            std::copy (values.begin(), values.end(), destination);
            if (sampleRateOut != nullptr)
                *sampleRateOut = defaultCurveRateHz();
            return true;
        }
        case tbmd::FirExchange::CurveRead::busy: break;
    }
    return false;
}

// Three FIRs from each loop, the left loop's first. The same FIR can appear more than once when
// both loops read it.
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
    const auto left = loops[0].firsRead();
    // What the right loop should be reading if it followed the left one exactly. Without a
    // separate side FIR, sideOf returns the FIR it was given, so both loops must then hold the
    // same pointers. Order counts, since the arrays are compared place by place.
    const std::array<const tbmd::MediumFir*, 3> rightWanted { firExchange.sideOf (left[0], 1),
                                                              firExchange.sideOf (left[1], 1),
                                                              firExchange.sideOf (left[2], 1) };
    return loops[0].inTimeWith (loops[1]) && loops[1].firsRead() == rightWanted;
}

void MediumDelayProcessor::followLoop (int follower, int leader)
{
    auto& loop = loops[(size_t) follower];
    // The follower first takes over the leader's FIRs, then swaps each for its own side's partner
    // from the same design. The second step needs the first, because it looks the partners up from
    // what the follower now reads.
    loop.followFirs (loops[(size_t) leader]);
    const auto read = loop.firsRead();
    loop.useFirs ({ firExchange.sideOf (read[0], follower), firExchange.sideOf (read[1], follower),
                    firExchange.sideOf (read[2], follower) });
}
