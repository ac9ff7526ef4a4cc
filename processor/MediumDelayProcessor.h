#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/FirExchange.h"
#include "dsp/MediumDsp.h"
#include "processor/DesignThread.h"
#include "processor/FadeSchedule.h"
#include "processor/Parameters.h"
#include "processor/TapTempo.h"
#include "state/PresetSession.h"

// The medium a FIR is designed for: the three values the knobs set, with the bubble
// spread and damping the plug-in always uses.
tbmd::BubblyParams mediumFor (double depthM, double sizeMm, double gasFraction, double temperatureC = 20.0,
                              double belowSurfaceM = 0.0);

// The host-facing processor: parameters, audio path, background FIR design handed over
// through a FirExchange, and the saved state.
class MediumDelayProcessor : public juce::AudioProcessor, private juce::AsyncUpdater
{
public:
    // Tempo used until the host reports one.
    static constexpr double kDefaultBpm = 120.0;
    static constexpr int kThreadStopTimeoutMs = DesignThread::kStopTimeoutMs;

    MediumDelayProcessor();
    ~MediumDelayProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& name) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    // Block routine behind processBlock and processBlockBypassed; works in place.
    void process (juce::AudioBuffer<float>& buffer, bool bypassed);

    // Delay time the parameters ask for, in ms, at the given tempo; a tapped time while it holds.
    double currentTimeMs (double bpm) const;
    // The tapped time in force, in ms, or a negative value: it holds from the tap until Time or
    // Sync is moved (or a state is loaded), whether or not the parameters have taken it yet.
    double tappedTimeMs() const noexcept { return tappedMs.load (std::memory_order_relaxed); }
    // Message thread: writes a tapped time not yet written to the Time and Sync parameters. The
    // design thread, woken by the audio thread, asks the message thread for it.
    void writeTappedTime();

    // The delay the loops run at the given tempo, in samples at the prepared rate: the one asked
    // for, held between the shortest designable delay and two seconds; limit says which bound
    // holds it (-1 the lower, 1 the upper, 0 none).
    struct DelayInForce
    {
        double samples;
        int limit;
    };
    DelayInForce delayInForce (double bpm) const;
    // The medium of the last values taken for a design.
    tbmd::BubblyParams currentMedium() const;

    // Copies the latest complete curve, the default medium's at 48 kHz until one is published;
    // false if no consistent copy was had.
    bool readCurveDb (float* destination, double* sampleRateOut) const;
    // The same for one side: 0 the left (readCurveDb's), 1 the right, which differs from the
    // left only when Spread parts the two sides' media.
    bool readSideCurveDb (int side, float* destination, double* sampleRateOut) const;
    // True when the two sides' current FIRs differ.
    bool sidesDiffer() const;

    // The FIR hand-off with the design thread; the processor's own, exposed for tests.
    tbmd::FirExchange& exchange() noexcept { return firExchange; }
    const tbmd::FirExchange& exchange() const noexcept { return firExchange; }

    // For tests, between blocks: every FIR a loop reads sits in a slot marked InUse.
    bool loopsReadOnlySlotsInUse() const;
    // For tests, between stereo blocks: both loops read the same FIRs with the same fade and gain.
    bool loopsInStep() const;
    // Once the input and the echoes have been silent for as long as a FIR reaches back, the loops
    // rest (skip their work) until the input returns. For tests and benchmarks: off never rests.
    void allowRest (bool allowed) noexcept { restAllowed = allowed; }
    bool isResting() const noexcept { return resting; }

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    juce::AudioProcessorValueTreeState apvts;
    // The preset in use and the A/B settings; saved with the state.
    PresetSession presetSession { apvts };

    std::atomic<double> effectiveDelayMs { 250.0 };
    std::atomic<int> delayLimit { 0 };
    // Tempo of the last block processed; the tail follows it when Sync is on.
    std::atomic<double> lastBlockBpm { kDefaultBpm };

private:
    void stopDesignThread();
    // Audio thread: takes this block's tap and decides whether a tapped time still holds.
    void followTaps (int numSamples);
    void handleAsyncUpdate() override;
    // Design thread: asks the message thread to write a new tapped time.
    void announceTaps();
    // The loops were reset: nothing fading or waiting.
    void resetFadeSchedule();
    // Computes the one-repeat curves of a FIR and of the right side's (when valid) and publishes them.
    void publishCurve (const tbmd::MediumFir& fir, const tbmd::MediumFir& sideFir);
    // Returns slots the loops no longer read to Free (audio thread).
    void freeUnusedSlots();
    // Every FIR the loops read or will read.
    std::array<const tbmd::MediumFir*, 6> firsReadByLoops() const;
    const std::array<float, tbmd::kCurvePoints>& defaultCurve() const;
    static double defaultCurveRateHz();
    float outputGain() const;
    // The follower loop takes the leader's fade and ramp, with its own side's FIRs.
    void followLoop (int follower, int leader);
    // Width and ducking of the wet channels of one run.
    void shapeWet (const juce::AudioBuffer<float>& buffer, int start, int n, int channels);
    // Dry, wet, output gain and bypass of one run, in place.
    void mixWet (juce::AudioBuffer<float>& buffer, int start, int n, int channels);

    tbmd::FirExchange firExchange;
    std::unique_ptr<DesignThread> designThread;
    // Keeps the medium's parts between designs. prepareToPlay uses it while no design thread
    // runs; then only the design thread does.
    tbmd::MediumDesigner designer;

    std::array<tbmd::MediumLoop, 2> loops;
    int loopCount = 2;
    double sampleRate = 48000.0;
    int maxBlock = 512;

    std::vector<float> wetBuffer, dryRamp, wetRamp, bypassRamp, dryCopy, duckGains;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryGain, wetGain, outGain, bypassMix;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetWidth, duckAmount;
    tbmd::Ducker ducker;
    // How far the loops are crossed: 0 Dual, 1 Ping-pong, between while the mode changes.
    float pingPongBlend = 0.0f;
    // Freeze as the loops were last told.
    bool frozen = false;
    // Drift: the amount (0 to 1) and the right side's phase offset (cycles) move smoothly; the
    // phase (cycles) counts from prepare or reset, so renders repeat exactly.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driftAmount, driftOffset;
    double driftPhase = 0.0;
    // Drift of both loops for the next run of n samples.
    void setDrift (int n);
    std::atomic<bool> sidesApart { false };

    juce::AudioParameterBool* bypassParameter = nullptr;

    float lastFeedback = -1.0f;
    float lastMixPercent = 0.0f, lastOutputDb = 0.0f; // the values the gains' targets were set from
    double lastDelaySamples = -1.0, lastSize = -1.0, lastFizz = -1.0, lastDepth = -1.0, lastSpread = -1.0,
           lastTemperature = -1.0, lastPressureDepth = -1.0;
    // The last values above differ from the last request's: a design is owed.
    bool designWanted = false;
    FadeSchedule fadeSchedule;
    bool prepared = false;
    bool restAllowed = true;
    bool resting = false;
    std::int64_t quietSamples = 0; // input and echoes silent this long
    std::int64_t restAfterSamples = 0;

    std::atomic<float>* rawTime = nullptr;
    std::atomic<float>* rawSync = nullptr;
    std::atomic<float>* rawNote = nullptr;
    std::atomic<float>* rawFeedback = nullptr;
    std::atomic<float>* rawMix = nullptr;
    std::atomic<float>* rawOutput = nullptr;
    std::atomic<float>* rawBypass = nullptr;
    std::atomic<float>* rawDepth = nullptr;
    std::atomic<float>* rawSize = nullptr;
    std::atomic<float>* rawFizz = nullptr;
    std::atomic<float>* rawStereo = nullptr;
    std::atomic<float>* rawSpread = nullptr;
    std::atomic<float>* rawWidth = nullptr;
    std::atomic<float>* rawDuck = nullptr;
    std::atomic<float>* rawTemperature = nullptr;
    std::atomic<float>* rawPressureDepth = nullptr;
    std::atomic<float>* rawFreeze = nullptr;
    std::atomic<float>* rawDrift = nullptr;
    std::atomic<float>* rawDriftRate = nullptr;

    // The tap switch's moves reach tapTempo from whichever thread makes them.
    struct TapListener final : juce::AudioProcessorParameter::Listener
    {
        explicit TapListener (TapTempo& t) : tempo (t) {}
        void parameterValueChanged (int, float newValue) override { tempo.switchMoved (isOn (newValue)); }
        void parameterGestureChanged (int, bool) override {}
        TapTempo& tempo;
    };
    TapTempo tapTempo;
    TapListener tapListener { tapTempo };
    juce::AudioProcessorParameter* tapParameter = nullptr;
    // The tapped time in force (ms, negative for none) and a count of the tapped times set,
    // written by the audio thread, which then wakes the design thread; that asks the message
    // thread to write them to Time and Sync.
    std::atomic<double> tappedMs { -1.0 };
    std::atomic<std::uint32_t> tapsSet { 0 };
    std::uint32_t tapsWritten = 0; // message thread
    std::uint32_t tapsAnnounced = 0; // design thread
    // The message thread's writes of a tapped time: begun and ended counts and the Time it left,
    // so the audio thread tells them from a user's move.
    std::atomic<std::uint32_t> tapWritesBegun { 0 }, tapWritesEnded { 0 };
    std::atomic<float> tapWrittenTime { -1.0f };
    // A loaded state ends a tapped time.
    std::atomic<bool> tapCancelled { false };
    // Audio thread: the Time and Sync values under which the tapped time holds.
    float tapHeldTime = 0.0f;
    bool tapHeldSync = false;
    std::uint32_t tapWritesSeen = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MediumDelayProcessor)
};
