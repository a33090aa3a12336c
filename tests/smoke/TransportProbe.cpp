// A JACK client for the LV2 smoke tests: the timebase master of the transport in 4/4, at a
// fixed tempo (BPM) or one that ramps from the timeline's start (FROM:TO:BARS, linear in
// time), giving its position in bars, beats and ticks of 1/1920 beat, rounded down as tick
// counts are; and a MIDI input that reports every note with the transport frame it came at.
// It runs the commands given as arguments in order, then exits:
//   connect:PORT   connect PORT to the probe's MIDI input
//   locate:FRAME   move the transport, and wait until it has moved
//   play, stop     start or stop the transport
//   wait:FRAME     wait until the rolling transport reaches FRAME
//   sleep:MS       wait so long
// A locate fails after 60 s, a wait once the transport has not moved for 60 s.
// Output, one line each: "ready RATE", then "note-on FRAME NOTE CHANNEL STATE STEP" and
// "note-off FRAME NOTE CHANNEL STATE STEP" (STATE "rolling" or "stopped": the transport in
// that cycle; STEP the exact position of FRAME in sixteenth notes) and, for each command,
// "did COMMAND at FRAME".
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <jack/transport.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

namespace
{
    constexpr double beatsPerBar = 4.0;
    constexpr double ticksPerBeat = 1920.0;

    /** A tempo that ramps linearly in time from `from` to `to` over the first `bars` bars,
        then stays; a fixed tempo has from = to. */
    struct Tempo
    {
        double from = 120.0, to = 120.0, rampSeconds = 0.0;

        static bool parse (const std::string& text, Tempo& tempo)
        {
            double bars = 0.0;
            if (std::sscanf (text.c_str(), "%lf:%lf:%lf", &tempo.from, &tempo.to, &bars) == 3)
                tempo.rampSeconds = bars > 0.0 ? bars * beatsPerBar * 60.0 * 2.0 / (tempo.from + tempo.to) : 0.0;
            else
                tempo.to = tempo.from = std::atof (text.c_str());

            return tempo.from > 0.0 && tempo.to > 0.0;
        }

        double bpmAt (double seconds) const
        {
            return seconds < rampSeconds ? from + (to - from) * seconds / rampSeconds : to;
        }

        double beatsAt (double seconds) const
        {
            const double ramp = std::min (seconds, rampSeconds);
            const double slope = rampSeconds > 0.0 ? (to - from) / rampSeconds : 0.0;
            return (from * ramp + slope * ramp * ramp / 2.0 + to * std::max (0.0, seconds - rampSeconds)) / 60.0;
        }
    };

    struct NoteEvent
    {
        jack_nframes_t frame;
        unsigned char status, note;
        bool rolling;
    };

    struct Probe
    {
        jack_client_t* client = nullptr;
        jack_port_t* input = nullptr;
        jack_ringbuffer_t* events = nullptr;
        Tempo tempo;
        jack_nframes_t rate = 48000;
    };

    int process (jack_nframes_t numFrames, void* arg)
    {
        auto& probe = *static_cast<Probe*> (arg);
        jack_position_t position;
        const bool rolling = jack_transport_query (probe.client, &position) == JackTransportRolling;

        void* buffer = jack_port_get_buffer (probe.input, numFrames);
        const auto count = jack_midi_get_event_count (buffer);

        for (uint32_t i = 0; i < count; ++i)
        {
            jack_midi_event_t event;
            if (jack_midi_event_get (&event, buffer, i) != 0 || event.size < 3)
                continue;

            const auto kind = event.buffer[0] & 0xF0;
            if (kind != 0x80 && kind != 0x90)
                continue;

            // A note-on of velocity 0 is a note-off.
            const bool on = kind == 0x90 && event.buffer[2] != 0;
            const NoteEvent note { position.frame + event.time,
                                   (unsigned char) ((on ? 0x90 : 0x80) | (event.buffer[0] & 0x0F)), event.buffer[1],
                                   rolling };

            if (jack_ringbuffer_write_space (probe.events) >= sizeof (note))
                jack_ringbuffer_write (probe.events, reinterpret_cast<const char*> (&note), sizeof (note));
        }

        return 0;
    }

    // Bars, beats and ticks of the frame at the tempo, and the tempo there.
    void timebase (jack_transport_state_t, jack_nframes_t, jack_position_t* position, int, void* arg)
    {
        const auto& probe = *static_cast<Probe*> (arg);
        const double seconds = (double) position->frame / position->frame_rate;
        const double beats = probe.tempo.beatsAt (seconds);
        const double bars = std::floor (beats / beatsPerBar);
        const double beatInBar = std::floor (beats - bars * beatsPerBar);

        position->valid = JackPositionBBT;
        position->bar = (int32_t) bars + 1;
        position->beat = (int32_t) beatInBar + 1;
        position->tick = (int32_t) ((beats - bars * beatsPerBar - beatInBar) * ticksPerBeat);
        position->bar_start_tick = bars * beatsPerBar * ticksPerBeat;
        position->beats_per_bar = (float) beatsPerBar;
        position->beat_type = 4.0f;
        position->ticks_per_beat = ticksPerBeat;
        position->beats_per_minute = probe.tempo.bpmAt (seconds);
    }

    void printEvents (Probe& probe)
    {
        NoteEvent note;
        while (jack_ringbuffer_read_space (probe.events) >= sizeof (note))
        {
            jack_ringbuffer_read (probe.events, reinterpret_cast<char*> (&note), sizeof (note));
            std::printf ("%s %u %u %u %s %.4f\n", (note.status & 0xF0) == 0x90 ? "note-on" : "note-off", note.frame,
                         (unsigned) note.note, (unsigned) (note.status & 0x0F) + 1, note.rolling ? "rolling" : "stopped",
                         probe.tempo.beatsAt ((double) note.frame / probe.rate) * 4.0);
        }
        std::fflush (stdout);
    }

    // Gives up only once the transport has not moved for a minute: on a loaded machine the
    // server's cycles may run far slower than its clock says.
    bool waitFor (Probe& probe, jack_nframes_t frame)
    {
        const auto patience = std::chrono::seconds (60);
        auto deadline = std::chrono::steady_clock::now() + patience;
        jack_nframes_t lastFrame = 0;

        for (;;)
        {
            jack_position_t position;
            if (jack_transport_query (probe.client, &position) == JackTransportRolling && position.frame >= frame)
                return true;

            if (position.frame != lastFrame)
            {
                lastFrame = position.frame;
                deadline = std::chrono::steady_clock::now() + patience;
            }

            if (std::chrono::steady_clock::now() > deadline)
                return false;

            printEvents (probe);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    // A relocation takes effect at a later cycle: wait until the transport is within a
    // second after frame.
    bool locate (Probe& probe, jack_nframes_t frame)
    {
        if (jack_transport_locate (probe.client, frame) != 0)
            return false;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        const auto rate = jack_get_sample_rate (probe.client);

        for (;;)
        {
            const auto now = jack_get_current_transport_frame (probe.client);
            if (now >= frame && now - frame < rate)
                return true;

            if (std::chrono::steady_clock::now() > deadline)
                return false;

            printEvents (probe);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    bool runCommand (Probe& probe, const std::string& command)
    {
        const auto colon = command.find (':');
        const auto name = command.substr (0, colon);
        const auto argument = colon == std::string::npos ? std::string() : command.substr (colon + 1);

        if (name == "connect")
            return jack_connect (probe.client, argument.c_str(), jack_port_name (probe.input)) == 0;
        if (name == "locate")
            return locate (probe, (jack_nframes_t) std::stoul (argument));
        if (name == "wait")
            return waitFor (probe, (jack_nframes_t) std::stoul (argument));

        if (name == "play")
            jack_transport_start (probe.client);
        else if (name == "stop")
            jack_transport_stop (probe.client);
        else if (name == "sleep")
            std::this_thread::sleep_for (std::chrono::milliseconds (std::stoi (argument)));
        else
            return false;

        return true;
    }

    bool run (Probe& probe, const std::string& command)
    {
        try
        {
            return runCommand (probe, command);
        }
        catch (const std::exception&)   // a number that does not parse
        {
            return false;
        }
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: pelk_transport_probe BPM|FROM:TO:BARS COMMAND...\n");
        return 2;
    }

    Probe probe;
    const bool tempoGiven = Tempo::parse (argv[1], probe.tempo);
    probe.client = jack_client_open ("probe", JackNoStartServer, nullptr);
    if (probe.client == nullptr || ! tempoGiven)
    {
        std::fprintf (stderr, "pelk_transport_probe: no JACK server, or no tempo\n");
        return 1;
    }

    probe.events = jack_ringbuffer_create (1 << 16);
    probe.input = jack_port_register (probe.client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (probe.client, process, &probe);

    if (probe.input == nullptr || jack_set_timebase_callback (probe.client, 0, timebase, &probe) != 0
        || jack_activate (probe.client) != 0)
    {
        std::fprintf (stderr, "pelk_transport_probe: could not become the timebase master\n");
        return 1;
    }

    probe.rate = jack_get_sample_rate (probe.client);
    std::printf ("ready %u\n", probe.rate);
    std::fflush (stdout);

    int status = 0;
    for (int i = 2; i < argc && status == 0; ++i)
    {
        if (! run (probe, argv[i]))
        {
            std::fprintf (stderr, "pelk_transport_probe: %s failed\n", argv[i]);
            status = 1;
        }

        printEvents (probe);
        std::printf ("did %s at %u\n", argv[i], jack_get_current_transport_frame (probe.client));
        std::fflush (stdout);
    }

    jack_deactivate (probe.client);
    printEvents (probe);
    jack_client_close (probe.client);
    jack_ringbuffer_free (probe.events);
    return status;
}
