#pragma once

#include "../engine/BarMemory.h"
#include "../engine/Blending.h"
#include "../engine/DrumKit.h"
#include "../engine/HalcyraModel.h"
#include "../engine/Harmony.h"
#include "../engine/InputAnalysis.h"
#include "../engine/InputNotes.h"
#include "../engine/MidiUtils.h"
#include "../engine/PhraseDecoding.h"
#include "../engine/Phrase.h"
#include "../engine/Reweighting.h"
#include "../engine/Sampling.h"
#include "../engine/ScaleDetector.h"
#include "../engine/ScaleLearner.h"
#include "../engine/ScaleMoves.h"
#include "../engine/Scales.h"
#include "../engine/StepClock.h"
#include "../engine/StepRehearsal.h"
#include "../engine/Velocity.h"
#include "AudioParameterSetter.h"
#include "ControllerMap.h"
#include "HostMidiExchange.h"
#include "MessageThreadHold.h"
#include "MessageThreadMailbox.h"
#include "NoteCapture.h"
#include "ParameterListener.h"
#include "Parameters.h"
#include "RealtimeHandover.h"
#include "RunningPosition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

/** The plug-in instance: the host-facing processor and the owner of the engine's state.

    The listeners and everything posted for the message thread run there, from the processor's
    mailbox; construction and destruction may run on any thread the host uses. processBlock and
    everything below it run on the audio thread, never allocate, take no lock, never wait and
    never touch the message queue. */
class HalcyraAudioProcessor : public juce::AudioProcessor,
                              public pelk::MidiUtils
{
public:
    using StepTiming = pelk::StepTiming;
    using DrumKit = pelk::DrumKit;
    using Phrase = pelk::Phrase;

    HalcyraAudioProcessor();
    ~HalcyraAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Pelk Halcyra"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& audio, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<double>& audio, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }

    // The processor alone has no window: the plug-in that hosts load adds the editor, so
    // that the processor's library, tests and tools build without the editor and its web view.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    /** The parameters with the model file, the scale in force and the groove seed.
        Any thread; allocates; changes nothing. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Restores a saved state, migrating older versions; a state that fails any check
        changes nothing. Any thread; allocates. The model loads on the message thread. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The buses a host of the given JUCE host type gets: two channel-less MIDI buses for
        the Live host types and types 19 to 21, none for any other host. */
    static BusesProperties busesForHostType (int hostType);

    //==============================================================================
    /** One block: requests, input, learning, transport, the steps and due note-offs. */
    void process (juce::MidiBuffer& midi, int numSamples);

    /** Starts the step at timing: follows a model change, analyses the input of the step
        that ended, starts a bar (with the bar memory), follows the drum kit, publishes the
        step, detects the key at a bar start, takes the pending scale moves, recentres on
        the tonic and, in a bar that plays, generates it or replays a remembered step.
        The position gives the tempo and the time that note-offs are timed from.
        Audio thread; never allocates. */
    void startStep (const HalcyraModel* model, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                    juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate);

    /** Redraws the step seeds and reseeds variationRandom from grooveSeed.
        The constructor, then the audio thread only; never allocates. */
    void startGroove();

    /** Generates the step: looks up and blends the contexts of the model's or the drum
        kit's trie, reweights them and draws the step's token. Audio thread, with a model
        in force; never allocates. */
    void playStep (const HalcyraModel& model, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                   juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate);

    /** Blends count (2 or more) distributions, deepest first, by "continuity" into
        blendResult. Audio thread; never allocates. */
    pelk::TrieDistribution blendContexts (const pelk::TrieDistribution* distributions, int count);

    /** Ties a kit list's hits to the onsets of the previous bar's input at this step, by
        "lock"; the list itself or a view of lockResult. Audio thread; never allocates. */
    pelk::TrieDistribution lockToInput (pelk::TrieDistribution distribution, int stepInBar, Voice inputVoice);

    /** Favours what the voice played one or two bars before, by "repeat"; the list itself
        or a view of repeatResult. Audio thread; never allocates. */
    pelk::TrieDistribution repeatPhrase (pelk::TrieDistribution distribution, juce::int64 stepNumber,
                                         const ModelInfo& modelInfo, int anchor);

    /** Sends a step's phrase: drum hits on channel 10 with the forced lanes, or pitched notes
        on channel 1, thinned by density; every note goes to outputCapture.
        Audio thread; never allocates. */
    void playPhrase (const Phrase& phrase, Voice voice, int forcedLanes,
                     const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                     juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate);

    /** Ends held voices now: those of pitch (any when negative), only melody voices when
        onlyFirstNotes. Their pending note-offs go out at the step's sample.
        Audio thread; never allocates. */
    void releaseHeldVoices (juce::MidiBuffer& midi, const StepTiming& timing, int pitch, bool onlyFirstNotes);

    /** A velocity level drawn for a note of length steps at step of the bar.
        Audio thread; never allocates. */
    int getVelocity (int step, int length);

    /** The chord root degree 0..6 under a melody on degree (0..6) of the chord scale
        root/mask, with the lowest sounding input note as the other voice.
        Audio thread; never allocates. */
    int chooseChord (int degree, int melodyNote, const ModelInfo& info, int root, int mask) const;

    /** Writes the last "exportbars" bars of outputCapture as a MIDI file into this user's
        private folder in the temporary folder. Returns the file's full path, or empty text
        when nothing was captured or the file could not be written.
        Message thread; allocates and writes to disk. */
    juce::String exportMidiFile() const;

    //==============================================================================
    // Pitch fitting against the scale in force and the "minnote".."maxnote" range.
    // Audio thread; never allocates, no lock.

    /** Moves a note by whole octaves into the note range; the result is 0..127. */
    int fitToRange (int note) const noexcept;

    /** Snaps a note into the scale in force inside the note range; untouched when chromatic. */
    int toScale (int note) const noexcept;

    /** The note's degree in the scale in force, or the note itself when chromatic. */
    int degreeOf (int note) const noexcept;

    /** Posts what a change of the scale in force asks of the engine: a transposition or a
        scale move, taken at its next step. Both masks absolute. Call before storing the new
        scale. Any thread; lock-free, never allocates. */
    void scaleMoved (int oldRoot, int oldMask, int newRoot, int newMask) noexcept;

    /** Finds, describes and sorts the model files of the resource folder into models.
        Constructor only (message thread); allocates, reads file headers. */
    void findModels();

    /** Loads models[index] and puts it in force; does nothing for an index out of range or
        a file that is not a valid model. Reads and checks the file (and, for a drum voice, the
        drum kits, once), rehearses a step on it, and only then exchanges it, which waits at
        most for the block under way; the old model is destroyed after it.
        Message thread; allocates, reads the files. */
    void setModel (int index);

    /** Sets the parameters that suit the model's output voice, through the host-notifying
        setter. Message thread; allocates. */
    void applyPreset (const ModelInfo& model);

    //==============================================================================
    // What the editor asks of the processor.

    /** Asks for a new groove: the next block draws it while the transport is stopped, the
        next bar start while it plays. Any thread; lock-free, never allocates. */
    void requestNewGroove() noexcept;

    /** Puts a scale in force from outside the parameters (the page): the root is taken
        modulo 12 and the mask cut to 12 bits with the root's bit set; a scale that differs
        from the one in force is posted to the engine, stored, and "scaleroot" and "scale"
        are brought into line on the message thread. Any thread; lock-free, never allocates. */
    void setScale (int root, int mask) noexcept;

    //==============================================================================
    /** Has the message thread bring "scaleroot" and "scale" in line with the scale in force,
        and end "Learn" once learning finished, at its next delivery; several triggers before
        it give one call. Any thread; lock-free, never allocates. */
    void triggerAsyncUpdate() noexcept;

    /** Runs now what other threads posted for the message thread: the listeners' callbacks,
        the scale synchronisation and the play-state change message, in the order they were
        posted. The processor's timer does this every few milliseconds. Message thread. */
    void deliverPosted();

    //==============================================================================
private:
    // How long construction and destruction wait for the message thread to finish a callback,
    // a model load in a slow build among them. A message thread that is itself waiting for the
    // host's thread must not hang both.
    static constexpr int messageThreadWaitMilliseconds = 10000;

    // Declared first: built first and destroyed last. It holds the message thread while a host's
    // other thread builds or destroys the rest, so that no timer (the parameter tree's starts
    // before its parameters are in) or callback runs into a half-built or half-destroyed processor.
    pelk::MessageThreadHold messageThreadHold { messageThreadWaitMilliseconds };

public:
    std::vector<ModelInfo> models;   // filled once before the parameters; read-only afterwards
    juce::AudioProcessorValueTreeState parameters;
    const pelk::ParameterCache params { parameters };

    std::atomic<int> restoredModelIndex { -1 };
    std::atomic<bool> learnFinished { false };
    std::atomic<bool> newGrooveRequested { false };
    std::atomic<juce::int64> grooveSeed { 0 };
    std::atomic<bool> restartGrooveOnNextBlock { false };
    std::atomic<int> pendingTranspose { 0 };
    std::atomic<juce::int64> pendingScaleMove { -1 };

    std::atomic<bool> scaleSyncPending { false };
    std::atomic<int> scaleRoot { 0 };
    std::atomic<int> scaleMask { 0xFFF };
    std::atomic<int> scaleVersion { 0 };

    std::atomic<int> modelGeneration { 0 };

    std::atomic<int> liveStep { -1 };
    std::atomic<bool> livePlaying { false };
    juce::ChangeBroadcaster playStateBroadcaster;

    pelk::NoteCapture outputCapture;
    pelk::NoteCapture inputCapture;

private:
    /** Brings "scaleroot" and "scale" in line with the scale in force and ends "Learn" once
        learning finished. Message thread. */
    void handleAsyncUpdate();

    /** Has the message thread send playStateBroadcaster's change message at its next
        delivery. Any thread; lock-free, never allocates. */
    void postPlayStateChange() noexcept;

    // Listener callbacks; message thread.
    void createParameterListeners();
    void onScaleRootChanged();
    void onScaleChanged();
    void onModelChanged();
    void setPlainValue (const juce::String& parameterId, float plainValue);
    void clearRestoredModelIndexLater();
    void keepParametersTheStateLacks (juce::ValueTree& tree) const;
    void setEveryParameterTo (const juce::ValueTree& tree);

    juce::Optional<juce::AudioPlayHead::PositionInfo> readHostPosition (int numSamples);
    void bypass (juce::MidiBuffer& midi, int numSamples);
    void takeGrooveRequests();
    void drawNewGroove();
    void runControllerPass();
    void initCcMap();
    void learnScale();
    void startPlay();
    void stopPlay (juce::MidiBuffer& midi);
    void followJump (juce::MidiBuffer& midi);
    void restartEngine();
    void flushNoteOffs (juce::MidiBuffer& midi);
    pelk::BlockSteps locateSteps (const juce::AudioPlayHead::PositionInfo& position, double sampleRate, int numSamples);
    void runInputPass (const HalcyraModel* model, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                       juce::MidiBuffer& midi, const pelk::BlockSteps& steps, double sampleRate);
    void startBlockStep (const HalcyraModel* model, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                         juce::MidiBuffer& midi, const StepTiming& timing, int numSamples, double sampleRate);
    void followModel (const HalcyraModel& model);
    void analyseEndedStep (const HalcyraModel* model);
    void startBar();
    void followDrumKit (int stepInBar);
    void restartOwnHistory();
    void publishStep (const StepTiming& timing);
    void detectKey (const HalcyraModel* model);

    /** Puts a new scale in force from outside the parameters (the page, a restored state,
        key detection): posts the move and has the message thread bring "scaleroot" and
        "scale" into line. */
    void moveScaleAndSync (int oldRoot, int oldMask, int newRoot, int newMask) noexcept;

    /** Posts the move to the engine, stores the new scale and counts a new scale version:
        the one way every caller changes the scale in force. */
    void putScaleInForce (int oldRoot, int oldMask, int newRoot, int newMask) noexcept;

    void takeScaleMoves();
    void recentreOnTonic (const HalcyraModel* model, juce::int64 stepNumber);
    pelk::PitchFit pitchFit() const noexcept;
    pelk::MelodyState melodyState() noexcept;
    void playReplayedStep (const pelk::StepRecord& record, Voice output, bool kitPath, int forcedLanes,
                           const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                           juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate);
    void cutSoundingNotes (juce::MidiBuffer& midi, const StepTiming& timing);
    bool barPlays() const noexcept;
    std::array<int, 6> minimumVelocities() const noexcept;
    pelk::TrieDistribution collectCandidates (const HalcyraModel& model, int stepInBar, bool kitPath, pelk::TokenPath path);
    int localAnchor() const noexcept;
    void decodeValue (juce::uint32 value, pelk::TokenPath path, const ModelInfo& info, int anchor,
                      juce::MidiBuffer& midi, const StepTiming& timing, pelk::StepRecord& record);
    void buildChord (Phrase& phrase, const ModelInfo& info, int stepInBar, int length);
    std::pair<int, int> noteRange() const noexcept;
    void playDrums (const Phrase& phrase, int forcedLanes, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                    juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate);
    void playPitched (const Phrase& phrase, Voice voice, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                      juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate);
    void playForcedLanes (int forcedLanes, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                          juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate);
    void playDrumLane (int lane, int velocity, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                       juce::MidiBuffer& midi, const StepTiming& timing, double sampleRate);
    void endHeldVoices (juce::int64 stepNumber);
    int forcedLanesAt (Voice output, int stepInBar) const noexcept;
    int velocityOf (Velocity::Level level) const noexcept;
    std::optional<juce::uint32> drawToken (pelk::TrieDistribution candidates, pelk::TokenPath path, float variation,
                                           juce::uint64 seed, int anchor);
    void captureInput (const pelk::ChannelMessage& message, double position, const HalcyraModel* model);
    juce::AudioProcessorValueTreeState::ParameterLayout findModelsAndCreateLayout();
    void loadDrumKits();
    void sendDueNoteOffs (juce::MidiBuffer& midi, int before, int numSamples);
    bool isLearnEvent (const pelk::ChannelMessage& message) const noexcept;

    // The model in force; each block reads it without a lock, and a swap waits for the block under way.
    pelk::RealtimeHandover<HalcyraModel> currentModel;

    // Loaded with the first model put in force that plays drums, and never changed after: an
    // instance that never plays drums never reads them. The audio thread reads them once loaded.
    std::array<DrumKit, pelk::drumKitFiles.size()> drumKits;
    std::atomic<bool> drumKitsLoaded { false };

    pelk::HostMidiExchange hostMidi;   // the block's input, and the storage the host's buffer gets in exchange
    bool wasPlaying = false;
    pelk::RunningPosition runningPosition;   // LV2 only
    juce::int64 playedSamples = 0;   // since play start: the clock of pendingNoteOffs

    pelk::StepClock stepClock;
    int barCounter = -1;
    juce::int64 currentStep = 0;
    bool stepStarted = false;
    bool firstStepPending = true;
    int seenModelGeneration = -1;
    pelk::KeyHistory inputHistory;
    pelk::KeyHistory ownHistory;
    pelk::PitchedInput pitchedInput;
    pelk::BarInput barInput;
    juce::uint32 ownValue = 0;   // the kit value played at the step now ending
    int activeKitIndex = -1;
    const pelk::TrieNode* activeKitRoot = nullptr;
    const pelk::RootChildren* activeKitChildren = nullptr;
    bool activeKitFoldLevels = false;
    pelk::InputNoteList currentInputNotes;
    pelk::InputNoteList nextInputNotes;
    std::array<juce::uint64, 128> heldInputCaptures {};

    pelk::ScaleLearner scaleLearner;
    scale::Detector keyDetector;

    bool newGroovePending = false;
    bool resetHistoryAtNextBar = false;

    juce::Random variationRandom;
    juce::Random velocityRandom;
    std::array<juce::uint64, 8> stepSeeds {};

    // Working lists of one generated step, reserved by the constructor so that a step never allocates.
    std::vector<pelk::TrieContext> inputContexts;
    std::vector<pelk::TrieContext> ownContexts;
    pelk::StepDistributions stepDistributions {};
    std::vector<pelk::TrieEntry> blendBuffer;
    pelk::CandidateList blendResult {}, lockResult {}, repeatResult {};

    pelk::RepeatHistory repeatHistory {};
    int anchorNote = -1;
    int degreeOffset = 0;
    std::optional<juce::uint32> drawnValue;   // the token this step drew; none when it drew nothing

    pelk::BarMemory barMemory;
    juce::int64 holdUntilStep = std::numeric_limits<juce::int64>::min();
    int currentChordDegree = -1;
    int currentChordBar = -1;
    std::array<pelk::HeldVoice, Phrase::maxNotes> heldVoices {};
    int heldVoiceCount = 0;
    pelk::HeldChord heldChord;
    std::array<pelk::SoundingNote, Phrase::maxNotes> soundingNotes {};
    int soundingNoteCount = 0;

    std::array<CcMapping, 128> ccMap;

    // Everything other threads post for the message thread; its slots' handlers reach this
    // processor, so the destructor stops it before anything else goes.
    pelk::MessageThreadMailbox mailbox;
    const int scaleSyncSlot = mailbox.addSlot ([this] { handleAsyncUpdate(); });
    const int playStateSlot = mailbox.addSlot ([this] { playStateBroadcaster.sendSynchronousChangeMessage(); });
    const int restoredModelIndexSlot = mailbox.addSlot ([this] { restoredModelIndex.store (-1); });

    // The controller map's parameter changes, told to the host from the message thread.
    pelk::AudioParameterSetter parameterSetter { *this, mailbox };

    // Declared last: destroyed first, so no callback reaches a half-destroyed processor.
    std::vector<std::unique_ptr<pelk::ParameterListener>> parameterListeners;

    friend class HalcyraProcessorProbe;   // tests read the engine's working state

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalcyraAudioProcessor)
};
