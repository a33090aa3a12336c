#pragma once

#include "InputNotes.h"
#include "Trie.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

/* What the engine learns from the input of a step once it has ended: the value and token
   that the histories and the bar are built from, and the hash that seeds the step draws.
   Everything here runs on the audio thread and never allocates (KeyHistory's constructor
   aside, which reserves its room). */
namespace pelk
{

/** The hash of a bar before any of its steps. */
inline constexpr uint64_t inputHashStart = 0xcbf29ce484222325ull;

/** The hash after one more step: an FNV-1a round over hashInput + 1. */
uint64_t hashStep (uint64_t hash, int hashInput) noexcept;

/** An interval brought into -12..+12 by whole octaves, keeping its sign: 13 gives 1,
    24 gives 12, -13 gives -1. */
int foldInterval (int interval) noexcept;

/** What one ended step adds: its value (walked in the trie), its token (compared bar
    against bar) and its hash input. */
struct StepInput
{
    int value = 0;
    int token = 0;
    int hashInput = 0;
};

/** A pitched input followed from step to step. */
struct PitchedInput
{
    std::bitset<128> heldInputNotes;   // sounding at the end of the last analysed step
    int stepFirstNote = -1;            // first note-on of the last analysed step
    int lastInputNote = -1;            // the latest first note-on of any analysed step
    int inputInterval = 0;             // of lastInputNote from the one before, -12..+12

    /** Takes one ended step's events, in order. Notes outside 0..127 are ignored. */
    StepInput analyse (const InputNoteList& events) noexcept;
};

/** The 6-bit set of drum input lanes hit in a step: note-ons with a lane whose velocity is
    above that lane's threshold. */
int drumLaneSet (const InputNoteList& events, const std::array<int, 6>& thresholds) noexcept;

/** The value, token and hash input of a drum step with the given lane set. */
StepInput drumStepInput (int laneSet) noexcept;

/** The key of the output's own step in a drum kit's trie: the played kit value (every
    non-zero lane level raised to 2 when the kit folds levels) and the step's position class. */
uint32_t ownVoiceKey (uint32_t ownValue, int64_t step, bool foldLevels) noexcept;

/** The input tokens of the bar being played and of the one before, and the bar's hash. */
struct BarInput
{
    std::array<int, 16> barInputTokens {};
    std::array<int, 16> previousBarInputTokens {};
    bool inputSeen = false;            // some step was analysed since play start
    bool previousBarInputSeen = false; // inputSeen at the last bar start
    bool boundaryInserted = false;     // this bar's input already departed from the last one's
    uint64_t inputHash = inputHashStart;
    int lastHashInput = 0;

    /** Records the analysed step at position 0..15 of the bar. */
    void record (int position, const StepInput& input) noexcept;

    /** True once per bar: at the first recorded position whose token departs from the
        previous bar's, when the previous bar had input. */
    bool takeDeparture (int position) noexcept;

    /** Starts a new bar. With continueHash the new bar's hash goes on from the last step's
        hash input, so equal bars hash apart when what came before differs. */
    void startBar (bool continueHash) noexcept;
};

/** A history of trie keys, oldest first, that never reallocates: it drops its oldest 32
    keys when an append finds 64, and room for one key more is reserved for a start symbol
    inserted into a full history. The constructor allocates; nothing else does. */
class KeyHistory
{
public:
    static constexpr size_t trimSize = 64;
    static constexpr size_t dropCount = 32;

    KeyHistory() { history.reserve (trimSize + 1); }

    void clear() noexcept { history.clear(); }

    /** Empties the history and begins it with the start symbol. */
    void restart() noexcept;

    void append (uint32_t key) noexcept;

    /** Inserts the start symbol in front of the newest count keys (all, when fewer). */
    void insertStartBefore (size_t count) noexcept;

    const std::vector<uint32_t>& keys() const noexcept { return history; }
    size_t size() const noexcept { return history.size(); }

private:
    void dropOldest() noexcept;

    std::vector<uint32_t> history;
};

} // namespace pelk
