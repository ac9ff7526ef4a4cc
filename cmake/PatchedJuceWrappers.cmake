# Copies of JUCE 7.0.5 plug-in wrapper sources with small fixes, made at configure time.
# Each fix names the exact upstream text it replaces; if that text is missing (JUCE changed),
# configuring stops so the fix is reviewed instead of silently dropped.

set(_tambrel_juce_modules ${JUCE_MODULES_DIR})
if(NOT EXISTS ${_tambrel_juce_modules}/juce_audio_processors)
    set(_tambrel_juce_modules /usr/share/juce/modules)
endif()

# Replaces the one occurrence of `old` in the text held by `var`.
function(_tambrel_patch var file what old new)
    string(FIND "${${var}}" "${old}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${file} no longer has the text for: ${what}; review the patch in ${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    endif()
    string(LENGTH "${old}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${${var}}" ${after} -1 rest)
    string(FIND "${rest}" "${old}" again)
    if(NOT again EQUAL -1)
        message(FATAL_ERROR "${file} has the text for '${what}' more than once; review the patch")
    endif()
    string(REPLACE "${old}" "${new}" text "${${var}}")
    set(${var} "${text}" PARENT_SCOPE)
endfunction()

# Writes only when the text changed, so a new configure does not rebuild the wrapper.
function(_tambrel_write_patched path text)
    file(WRITE ${path}.new "${text}")
    configure_file(${path}.new ${path} COPYONLY)
    file(REMOVE ${path}.new)
endfunction()

function(_tambrel_read_upstream var relative)
    set(file ${_tambrel_juce_modules}/${relative})
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "JUCE source ${file} not found")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} text)
    set(${var} "${text}" PARENT_SCOPE)
endfunction()

# The wrapper target gets JUCE's client source for `format` (VST3, LV2) from an interface
# library; compile `replacement`, a patched copy, in its place.
function(_tambrel_compile_instead target format replacement)
    set(name juce_audio_plugin_client_${format}.cpp)
    get_target_property(sources juce::juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    list(FILTER sources INCLUDE REGEX "/juce_audio_plugin_client_${format}\\.cpp$")
    list(LENGTH sources count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "JUCE's ${format} client source is no longer one ${name}; review the patch")
    endif()
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(${target} PRIVATE ${replacement})
endfunction()

# JUCE 7.0.5's plug-in message thread (it runs JUCE's messages until a host editor lends its
# own run loop), changed so that
#  - starting it does not open the X display: the display opens when a window first needs it,
#    so a host's scan, an off-line render or a session with its editors closed never waits for
#    the X server (loading the first instance took about 100 ms more with a display);
#  - it sleeps until a message or event arrives instead of waking every millisecond. The run
#    loop's own poll holds a lock other threads take to register descriptors, so the wait is
#    a separate poll on those descriptors, without the lock; a descriptor registered meanwhile
#    is picked up within 50 ms, and stop() wakes it at once.
# The wrappers include the patched copy written under `root`.
function(_tambrel_patch_message_thread root)
    set(relative juce_audio_plugin_client/utility/juce_LinuxMessageThread.h)
    _tambrel_read_upstream(text ${relative})
    _tambrel_patch(text ${relative} "includes for the wait" [==[
#if JUCE_LINUX || JUCE_BSD

namespace juce
{
]==] [==[
#if JUCE_LINUX || JUCE_BSD

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace juce
{
]==])
    # Linux keeps 15 characters of a thread's name and refuses longer ones, which left this
    # thread unnamed: give it a name that fits.
    _tambrel_patch(text ${relative} "a thread name Linux keeps"
        [==[MessageThread() : Thread ("JUCE Plugin Message Thread")]==]
        [==[MessageThread() : Thread ("JUCE Plugin Msg")]==])
    _tambrel_patch(text ${relative} "close the wake-up descriptor" [==[
        MessageManager::getInstance()->stopDispatchLoop();
        stop();
    }
]==] [==[
        MessageManager::getInstance()->stopDispatchLoop();
        stop();

        if (wakeFd >= 0)
            ::close (wakeFd);
    }
]==])
    _tambrel_patch(text ${relative} "stop wakes the thread" [==[
        signalThreadShouldExit();
        stopThread (-1);
]==] [==[
        signalThreadShouldExit();
        wake();
        stopThread (-1);
]==])
    _tambrel_patch(text ${relative} "no display at start, sleep until an event" [==[
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        XWindowSystem::getInstance();

        threadInitialised.signal();

        while (! threadShouldExit())
        {
            if (! dispatchNextMessageOnSystemQueue (true))
                Thread::sleep (1);
        }
    }

private:
    WaitableEvent threadInitialised;
]==] [==[
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        threadInitialised.signal();

        bool readyButIdle = false;

        while (! threadShouldExit())
        {
            if (dispatchNextMessageOnSystemQueue (true))
            {
                readyButIdle = false;
                continue;
            }

            // A descriptor poll() reported that the run loop had nothing for (a hang-up, say):
            // pace the loop as before rather than spin.
            if (readyButIdle)
                Thread::sleep (1);

            readyButIdle = waitForEvent();
        }
    }

private:
    // Sleeps until a registered descriptor is readable (true), stop() wakes it, or 50 ms pass.
    bool waitForEvent()
    {
        const auto fds = LinuxEventLoopInternal::getRegisteredFds();
        std::vector<pollfd> pfds;
        pfds.reserve (fds.size() + 1);
        pfds.push_back ({ wakeFd, POLLIN, 0 });

        for (const auto fd : fds)
            pfds.push_back ({ fd, POLLIN, 0 });

        if (poll (pfds.data(), (nfds_t) pfds.size(), 50) <= 0)
            return false;

        if (pfds.front().revents != 0)
        {
            uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read (wakeFd, &count, sizeof (count));
        }

        return std::any_of (pfds.begin() + 1, pfds.end(), [] (const pollfd& p) { return p.revents != 0; });
    }

    void wake()
    {
        const uint64_t one = 1;

        if (wakeFd >= 0)
        {
            [[maybe_unused]] const auto put = ::write (wakeFd, &one, sizeof (one));
        }
    }

    WaitableEvent threadInitialised;
    int wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
]==])
    _tambrel_write_patched(${root}/${relative} "${text}")
endfunction()

# JUCE 7.0.5's VST3 client copies a channel mapping (holding a std::vector) by value on every
# block. Build the VST3 wrapper against a copy of that header that takes it by reference, so
# the audio thread does not allocate, and that runs a block longer than announced in place.
function(tambrel_patch_vst3_wrapper target)
    set(relative juce_audio_processors/format_types/juce_VST3Common.h)
    _tambrel_read_upstream(text ${relative})
    _tambrel_patch(text ${relative} "per-block mapping copy"
        "const auto mapping = map[busIndex];"
        "const auto& mapping = map[busIndex];")

    # A host that passes a longer block than it announced would overrun the scratch buffer,
    # which is only as long as announced. Such a block runs in place in the host's own output
    # buffers instead (the processor cuts it into pieces of its own); normal blocks pay one
    # comparison.
    _tambrel_patch(text ${relative} "scratch length"
        [==[    auto getArrayOfWritePointers() { return buffer.getArrayOfWritePointers(); }
]==]
        [==[    auto getArrayOfWritePointers() { return buffer.getArrayOfWritePointers(); }

    int getNumSamples() const { return buffer.getNumSamples(); }
    int getNumChannels() const { return buffer.getNumChannels(); }
]==])
    _tambrel_patch(text ${relative} "oversized block check"
        [==[        const auto usedChannels = countUsedClientChannels (inputMap, outputMap);
]==]
        [==[        const auto usedChannels = countUsedClientChannels (inputMap, outputMap);

        if ((int) data.numSamples > scratchBuffer.getNumSamples())
            return getInPlaceBuffer (data, inputMap, outputMap);
]==])
    _tambrel_patch(text ${relative} "in-place buffer"
        [==[    AudioBuffer<FloatType> getBlankBuffer (int usedChannels, int usedSamples)
]==]
        [==[    // The client's channels laid over the host's output buffers, each input copied into the
    // output channel that carries the same client channel. Where the layout does not allow
    // that, the outputs are cleared and the block is cut to the scratch length.
    AudioBuffer<FloatType> getInPlaceBuffer (Steinberg::Vst::ProcessData& data,
                                             const std::vector<DynamicChannelMapping>& inputMap,
                                             const std::vector<DynamicChannelMapping>& outputMap)
    {
        const auto vstInputs = (size_t) countValidBuses<FloatType> (data.inputs, data.numInputs);
        const auto vstOutputs = (size_t) countValidBuses<FloatType> (data.outputs, data.numOutputs);
        const auto inputChannels = std::accumulate (inputMap.begin(), inputMap.end(), (size_t) 0, [] (size_t n, const auto& m)
                                                    { return n + (m.isClientActive() ? m.size() : 0); });
        const auto maxChannels = (size_t) jmin (128, scratchBuffer.getNumChannels());

        bool usable = validateLayouts<FloatType> (data.outputs, data.outputs + vstOutputs, outputMap);
        for (size_t i = 0, offset = 0; usable && i < outputMap.size(); ++i)
        {
            const auto& mapping = outputMap[i];
            if (! mapping.isClientActive())
                continue;
            if (! mapping.isHostActive() || i >= vstOutputs || offset + mapping.size() > maxChannels)
            {
                usable = false;
                break;
            }
            channels.resize (offset + mapping.size());
            auto** bus = getAudioBusPointer (detail::Tag<FloatType>{}, data.outputs[i]);
            for (size_t j = 0; j < mapping.size(); ++j)
                channels[offset + (size_t) mapping.getJuceChannelForVst3Channel ((int) j)] = bus[j];
            offset += mapping.size();
        }
        usable = usable && inputChannels <= channels.size()
                 && validateLayouts<FloatType> (data.inputs, data.inputs + vstInputs, inputMap);

        if (! usable)
        {
            channels.clear();
            for (size_t i = 0; i < vstOutputs; ++i)
                for (int c = 0; c < data.outputs[i].numChannels; ++c)
                    if (auto* out = getAudioBusPointer (detail::Tag<FloatType>{}, data.outputs[i])[c])
                        FloatVectorOperations::clear (out, (size_t) data.numSamples);
            data.numSamples = scratchBuffer.getNumSamples();
            return getMappedBuffer (data, inputMap, outputMap);
        }

        for (size_t i = 0, offset = 0; i < inputMap.size(); ++i)
        {
            const auto& mapping = inputMap[i];
            if (! mapping.isClientActive())
                continue;
            for (size_t j = 0; j < mapping.size(); ++j)
            {
                auto* target = channels[offset + (size_t) mapping.getJuceChannelForVst3Channel ((int) j)];
                if (mapping.isHostActive() && i < vstInputs)
                {
                    const auto* source = getAudioBusPointer (detail::Tag<FloatType>{}, data.inputs[i])[j];
                    if (source != target)
                        std::memmove (target, source, sizeof (FloatType) * (size_t) data.numSamples);
                }
                else
                    FloatVectorOperations::clear (target, (size_t) data.numSamples);
            }
            offset += mapping.size();
        }
        return { channels.data(), (int) channels.size(), (int) data.numSamples };
    }

    AudioBuffer<FloatType> getBlankBuffer (int usedChannels, int usedSamples)
]==])
    _tambrel_patch(text ${relative} "in-place copy back"
        [==[                        FloatVectorOperations::copy (hostChannel, buffer.getReadPointer ((int) juceChannel), (size_t) data.numSamples);
]==]
        [==[                        if (hostChannel != buffer.getReadPointer ((int) juceChannel))
                            FloatVectorOperations::copy (hostChannel, buffer.getReadPointer ((int) juceChannel), (size_t) data.numSamples);
]==])
    set(root ${CMAKE_CURRENT_BINARY_DIR}/patched_juce_vst3)
    _tambrel_write_patched(${root}/${relative} "${text}")

    # The wrapper itself, compiled from a copy whose includes find the patched message thread.
    set(wrapper juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp)
    _tambrel_read_upstream(wrapperText ${wrapper})
    _tambrel_patch(wrapperText ${wrapper} "event loop header, now with the message thread"
        [==[ #include "juce_events/native/juce_linux_EventLoopInternal.h"
]==] "")
    string(REGEX REPLACE "#include \"\\.\\./utility/([A-Za-z_]+\\.h)\""
           "#include <juce_audio_plugin_client/utility/\\1>" wrapperText "${wrapperText}")
    string(FIND "${wrapperText}" "#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>" at)
    string(FIND "${wrapperText}" "#include \"../" relative_left)
    if(at EQUAL -1 OR NOT relative_left EQUAL -1)
        message(FATAL_ERROR "${wrapper} no longer includes its utility headers as expected; review the patch")
    endif()
    _tambrel_write_patched(${root}/${wrapper} "${wrapperText}")
    _tambrel_patch_message_thread(${root})

    target_include_directories(${target} BEFORE PRIVATE ${root})
    _tambrel_compile_instead(${target} VST3 ${root}/${wrapper})
endfunction()

# JUCE 7.0.5's LV2 client, fixed so that hosts see the parameter values and a truthful
# description:
#  - patch:Get is answered, and every property is reported with patch:Set after a state
#    restore (the editor's changes were already reported);
#  - the lv2:enabled port drives the bypass parameter only when the port changes, instead of
#    setting it (and reporting it) in every block;
#  - deactivate releases the processor and a following activate prepares it again, so that a
#    host can start an instance afresh (the upstream pair does nothing);
#  - bypass is not offered as a patch property, as lv2:enabled is the host's way to it;
#  - scale points carry values in the parameter's own units (the note indices 0..8);
#  - the maintainer has the vendor homepage and no empty mailbox.
function(tambrel_patch_lv2_wrapper target homepage)
    set(relative juce_audio_plugin_client/LV2/juce_LV2_Client.cpp)
    _tambrel_read_upstream(text ${relative})

    _tambrel_patch(text ${relative} "report requests" [==[
    struct Options
    {
        bool parameterValue, gestureBegin, gestureEnd;
    };
]==] [==[
    // Marks one property, or every property for 0, to be reported on the notify port.
    void requestReport (LV2_URID urid = 0) noexcept
    {
        for (size_t i = 0; i < indexToUridMap.size(); ++i)
            if (urid == 0 || indexToUridMap[i] == urid)
                stateCache.setBits (i, newClientValue);
    }

    // The bypass parameter follows the lv2:enabled port and is not offered as a property.
    bool isProperty (const AudioProcessorParameter& param) const noexcept
    {
        return &param != processor.getBypassParameter();
    }

    struct Options
    {
        bool parameterValue, gestureBegin, gestureEnd;
    };
]==])

    _tambrel_patch(text ${relative} "host sets properties only" [==[
        if (auto* param = legacyParameters.getParamForIndex ((int) it->second))
        {]==] [==[
        if (auto* param = legacyParameters.getParamForIndex ((int) it->second); param != nullptr && isProperty (*param))
        {]==])

    _tambrel_patch(text ${relative} "reports properties only" [==[
        stateCache.ifSet ([this, &callback] (size_t parameterIndex, float, uint32_t bits)
        {
            const Options options]==] [==[
        stateCache.ifSet ([this, &callback] (size_t parameterIndex, float, uint32_t bits)
        {
            if (! isProperty (*legacyParameters.getParamForIndex ((int) parameterIndex)))
                return;

            const Options options]==])

    _tambrel_patch(text ${relative} "patch:Get handler" [==[
    void activate() {}
]==] [==[
    void answerPatchGet (const LV2_Atom_Event* event) noexcept
    {
        if (event->body.type != mLV2_ATOM__Object && event->body.type != mLV2_ATOM__Blank)
            return;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (object->body.otype != mLV2_PATCH__Get)
            return;

        const LV2_Atom* subject  = nullptr;
        const LV2_Atom* property = nullptr;
        LV2_Atom_Object_Query query[] { { patchSetHelper.mLV2_PATCH__subject,  &subject },
                                        { patchSetHelper.mLV2_PATCH__property, &property },
                                        LV2_ATOM_OBJECT_QUERY_END };
        lv2_atom_object_query (object, query);

        if (! patchSetHelper.isPlugin (subject))
            return;

        if (property == nullptr)
            parameters.requestReport();
        else if (property->type == mLV2_ATOM__URID)
            parameters.requestReport (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
    }

    // Hosts deactivate and activate an instance to start it afresh, e.g. after an export.
    void activate()
    {
        if (! prepared)
            prepare (preparedRate, preparedBlock);

        prepared = true;
    }
]==])

    _tambrel_patch(text ${relative} "deactivate releases" [==[
    void deactivate() {}
]==] [==[
    void deactivate()
    {
        processor->releaseResources();
        prepared = false;
    }
]==])

    _tambrel_patch(text ${relative} "prepared settings kept" [==[
        : mapFeature (mapFeatureIn),
]==] [==[
        : mapFeature (mapFeatureIn),
          preparedRate (sampleRate),
          preparedBlock ((int) maxBlockSize),
]==])

    _tambrel_patch(text ${relative} "prepared settings declared" [==[
    const LV2_URID_Map mapFeature;
    ParameterStorage parameters { *processor, mapFeature };
]==] [==[
    const LV2_URID_Map mapFeature;
    const double preparedRate;
    const int preparedBlock;
    bool prepared = true;
    ParameterStorage parameters { *processor, mapFeature };
]==])

    _tambrel_patch(text ${relative} "patch:Get answered in run" [==[
            patchSetHelper.processPatchSet (event, Callback { *this });
]==] [==[
            patchSetHelper.processPatchSet (event, Callback { *this });
            answerPatchGet (event);
]==])

    _tambrel_patch(text ${relative} "bypass set on port changes only" [==[
                if (auto* param = processor->getBypassParameter())
                {
                    param->setValueNotifyingHost (isEnabled ? 0.0f : 1.0f);
                    processor->processBlock (audio, midi);
                }]==] [==[
                if (auto* param = processor->getBypassParameter())
                {
                    // Between changes of the port the editor's bypass switch keeps its say.
                    if (appliedEnabled != isEnabled)
                    {
                        appliedEnabled = isEnabled;
                        param->setValueNotifyingHost (isEnabled ? 0.0f : 1.0f);
                    }

                    processor->processBlock (audio, midi);
                }]==])

    _tambrel_patch(text ${relative} "state of the enabled port" [==[
    std::atomic<bool> shouldSendStateChange { false };
]==] [==[
    std::atomic<bool> shouldSendStateChange { false };
    std::optional<bool> appliedEnabled;
]==])

    _tambrel_patch(text ${relative} "URIDs for patch:Get" [==[
    X (LV2_PATCH__Set)
]==] [==[
    X (LV2_PATCH__Set)
    X (LV2_PATCH__Get)
    X (LV2_ATOM__Object)
    X (LV2_ATOM__Blank)
    X (LV2_ATOM__URID)
]==])

    _tambrel_patch(text ${relative} "report after a program is restored" [==[
            processor->setCurrentProgram (programIndex);
]==] [==[
            processor->setCurrentProgram (programIndex);
            parameters.requestReport();
]==])

    _tambrel_patch(text ${relative} "report after a state is restored" [==[
        processor->setStateInformation (block.getData(), (int) block.getSize());
]==] [==[
        processor->setStateInformation (block.getData(), (int) block.getSize());
        parameters.requestReport();
]==])

    _tambrel_patch(text ${relative} "no bypass property in the description" [==[
        const auto parameterVisitor = [&] (const String& symbol,
                                           const AudioProcessorParameter& param)
        {
]==] [==[
        const auto parameterVisitor = [&] (const String& symbol,
                                           const AudioProcessorParameter& param)
        {
            if (&param == proc.getBypassParameter())
                return;

]==])

    _tambrel_patch(text ${relative} "no bypass among writable and readable properties" [==[
                for (const auto* param : legacyParameters)
                {
]==] [==[
                for (const auto* param : legacyParameters)
                {
                    if (param == proc.getBypassParameter())
                        continue;

]==])

    _tambrel_patch(text ${relative} "scale points in plain units" [==[
                          "\t\trdf:value " << value << " ;\n"]==] [==[
                          "\t\trdf:value " << [&]
                          {
                              if (auto* ranged = dynamic_cast<const RangedAudioParameter*> (&param))
                                  return ranged->convertFrom0to1 (value);

                              return value;
                          }() << " ;\n"]==])

    _tambrel_patch(text ${relative} "maintainer homepage, no empty mailbox" [==[
              "\t\tfoaf:homepage <" JucePlugin_ManufacturerWebsite "> ;\n"
              "\t\tfoaf:mbox <" JucePlugin_ManufacturerEmail "> ;\n"]==]
        "              \"\\t\\tfoaf:homepage <${homepage}> ;\\n\"")

    set(root ${CMAKE_CURRENT_BINARY_DIR}/patched_juce_lv2)
    _tambrel_write_patched(${root}/${relative} "${text}")
    _tambrel_patch_message_thread(${root})
    target_include_directories(${target} BEFORE PRIVATE ${root})

    _tambrel_compile_instead(${target} LV2 ${root}/${relative})
endfunction()
