#pragma once

#include "HostedPlugin.h"
#include "TestBundles.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelk::host
{

enum class Format { vst3, lv2 };

inline const char* nameOf (Format format) { return format == Format::vst3 ? "Vst3" : "Lv2"; }

/** The built plug-in with a drum model whose kit hits the bass drum (note 36, channel 10) at
    every step: one note-on per step started. */
const TestBundles& everyStepBundles();

/** The built plug-in with a melody answering a drum input, with lengths of 1 to 4 steps. */
const TestBundles& melodyBundles();

std::unique_ptr<HostedFormat> load (Format format, const TestBundles& bundles);

/** A note event the plug-in sent, at its sample on the host's timeline. */
struct PlayedEvent
{
    long long sample = 0;
    uint8_t status = 0, pitch = 0;

    bool isNoteOn() const { return (status & 0xF0) == 0x90; }
};

/** What a key-by-key look at the plug-in's output finds. */
struct KeyCheck
{
    int noteOns = 0;
    int overlaps = 0;        // note-ons while that key still sounded
    int strayNoteOffs = 0;   // note-offs of keys that did not sound
    int stillSounding = 0;   // keys not ended at the end
    long long shortestNote = -1;   // in samples; -1 when none ended
};

KeyCheck checkKeys (const std::vector<PlayedEvent>& events);

/** A host's transport: its time in samples and musical position run on by each block at
    the tempo of the block, as hosts that change the tempo between blocks do, and it tells
    the position rounded as the host rounds it. */
struct Transport
{
    double sampleRate = 48000.0;
    double bpm = 120.0;
    long long time = 0;
    double quarters = 0.0;

    bool musical = true;
    double ticksPerQuarter = 0.0;                       // 0: the position is not rounded
    double (*round) (double) = nullptr;                 // how the host rounds to its ticks
    Lv2Position lv2Position = Lv2Position::barAndBeat;
    std::function<double (double)> tempoAt;             // by quarter note; none keeps bpm

    double samplesPerQuarter() const { return sampleRate * 60.0 / bpm; }

    /** The block the host hands the plug-in now. */
    Block block (int numSamples, bool playing = true) const;

    /** Moves on by a block, as the host's transport does while playing. */
    void advance (int numSamples);

    /** Moves to a musical position; the time follows at the tempo in force there. */
    void locate (double quarterNotes, long long timeInSamples);
};

/** Plays blocks through an instance and keeps every note event, at its timeline sample. */
class Player
{
public:
    explicit Player (HostedInstance& hostedInstance) : instance (hostedInstance) {}

    /** One block of the transport, which then moves on. */
    void play (Transport& transport, int numSamples, const std::vector<MidiEvent>& input = {});

    /** A block of a stopped transport: what still sounds ends. */
    void stop (const Transport& transport);

    std::vector<PlayedEvent> events;

private:
    void keep (long long blockStart, const std::vector<MidiEvent>& output);

    HostedInstance& instance;
};

/** The samples of the note-ons of the key on channel and pitch. */
std::vector<long long> noteOnsOf (const std::vector<PlayedEvent>& events, int channel, int pitch);

} // namespace pelk::host
