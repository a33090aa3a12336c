/*
 * Checks the two directions in which the scale parameters and the scale in force are kept
 * together. A changed parameter reaches scaleRoot and scaleMask through the listeners, at once on
 * the message thread and by an asynchronous update from another thread. In the other direction,
 * scaleSyncPending asks the update to write the scale in force back into the parameters. TestHost
 * delivers pending updates on request, so a test can look at the state before and after. The
 * scaleVersion counter shows how many changes really took effect.
 */
#include "ModelFolder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <thread>

using pelk::test::TestHost;

namespace
{
    // These are indices into the choice parameter. Dorian, Ionian and Dorian #4 also index
    // scale::known, whereas Romanian Minor is expected to store the mask of Dorian #4.
    constexpr int dorian = 7, ionian = 21, dorianSharp4 = 8, romanianMinor = 36, custom = 38;

    void setChoice (juce::AudioParameterChoice& parameter, int index)
    {
        parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) index));
    }

    // The join makes the changes finish, in order, before the caller goes on, which also keeps the
    // captured references valid. The message thread has not run by then.
    void setChoiceOnAnotherThread (juce::AudioParameterChoice& parameter, std::vector<int> indices)
    {
        std::thread ([&] { for (int i : indices) setChoice (parameter, i); }).join();
    }
}

TEST (ScaleListeners, AutomatedRootMovesTheScaleOnTheMessageThread)
{
    struct Case
    {
        const char* name;
        std::vector<int> roots;
        int root, transpose;
    };

    const Case cases[] = {
        { "C to D", { 2 }, 2, 2 },
        { "two changes before the message thread runs give one move to the latest", { 2, 4 }, 4, 4 },
        { "back to the root in force before the message thread runs changes nothing", { 2, 0 }, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHost host;
        auto& p = host.processor;
        setChoice (*p.params.scale, dorian);
        // Read after the choice of Dorian, which itself may count as a change, so that the
        // difference below belongs to the root alone.
        const int version = p.scaleVersion.load();
        p.pendingTranspose.store (0);

        setChoiceOnAnotherThread (*p.params.scaleroot, c.roots);
        EXPECT_EQ (p.scaleRoot.load(), 0) << "the listener waits for the message thread";

        host.deliverAsyncUpdates();
        EXPECT_EQ (p.scaleRoot.load(), c.root);
        EXPECT_EQ (p.scaleMask.load(), scale::rotateLeft (scale::known[dorian].mask, c.root));
        EXPECT_EQ (p.pendingTranspose.load(), c.transpose);
        // Roots 2 and then 4 must raise the version once. The transposition could not show this,
        // because 2 + 2 gives the same 4 as a single move.
        EXPECT_EQ (p.scaleVersion.load(), version + (c.root != 0 ? 1 : 0));
        EXPECT_FALSE (p.scaleSyncPending.load()) << "the parameters already agree";
    }
}

TEST (ScaleListeners, ChoosingAScale)
{
    struct Case
    {
        const char* name;
        int from, to;
        int mask;   // relative to root D
        bool moves;
        // The choice expected once the parameters have been made to follow the scale in force.
        int afterSync;
    };

    const Case cases[] = {
        { "Custom keeps the mask in force, until a synchronisation names it", dorian, custom, scale::known[dorian].mask, false, dorian },
        { "Romanian Minor stores the Dorian #4 mask", dorian, romanianMinor, scale::known[dorianSharp4].mask, true, romanianMinor },
        { "Dorian to Ionian: a scale move", dorian, ionian, scale::known[ionian].mask, true, ionian },
        { "from Chromatic: no move", 0, dorian, scale::known[dorian].mask, false, dorian },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHost host;
        auto& p = host.processor;
        setChoice (*p.params.scaleroot, 2);
        setChoice (*p.params.scale, c.from);
        // Choosing the starting scale may have posted a move, so it is cleared before the change
        // under test.
        p.pendingScaleMove.store (scale::noPendingMove);
        const int version = p.scaleVersion.load();

        setChoice (*p.params.scale, c.to);

        // The table holds masks relative to the root; the processor holds them by absolute pitch
        // class, hence the rotation by 2 for D.
        EXPECT_EQ (p.scaleMask.load(), scale::rotateLeft (c.mask, 2));
        // Custom has no mask of its own to apply, so choosing it changes nothing and the version
        // stays. Leaving Chromatic does count as a change, although it posts no move.
        EXPECT_EQ (p.scaleVersion.load(), version + (c.to != custom ? 1 : 0));
        EXPECT_EQ (p.pendingScaleMove.load() != scale::noPendingMove, c.moves);

        // A later synchronisation leaves a matching choice alone.
        p.scaleSyncPending.store (true);
        p.triggerAsyncUpdate();
        host.deliverAsyncUpdates();
        EXPECT_EQ (p.params.scale->getIndex(), c.afterSync);
    }
}

TEST (ScaleSync, ParametersFollowTheScaleInForce)
{
    struct Case
    {
        const char* name;
        int choice;      // "scale" before, on root C
        int root, mask;  // the scale put in force elsewhere (absolute mask)
        int expectedRoot, expectedChoice;
    };

    const int dorianOnD = scale::rotateLeft (scale::known[dorian].mask, 2);

    // The masks without a name still contain their root: 0x007 has bit 2 and 0x023 has bit 5.
    const Case cases[] = {
        { "a mask that is no known scale gives Custom and the new root", dorian, 2, 0x007, 2, custom },
        { "Custom turns into the known scale", custom, 2, dorianOnD, 2, dorian },
        { "Custom stays while the mask is no known scale", custom, 5, 0x023, 5, custom },
        { "Romanian Minor stays while its mask matches", romanianMinor, 0, scale::known[dorianSharp4].mask, 0, romanianMinor },
        { "a known scale replaces another", dorian, 0, scale::known[ionian].mask, 0, ionian },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHost host;
        auto& p = host.processor;
        setChoice (*p.params.scale, c.choice);
        // Taken after the choice above, since that choice may already have posted something. The
        // synchronisation must leave both values as they are.
        const int moves = p.pendingTranspose.load();
        const auto move = p.pendingScaleMove.load();

        // As the page's scale editor does: store, count, flag and trigger.
        p.scaleRoot.store (c.root);
        p.scaleMask.store (c.mask);
        ++p.scaleVersion;
        // Read after the increment, so one more count from the listeners would fail the test.
        const int version = p.scaleVersion.load();
        p.scaleSyncPending.store (true);
        p.triggerAsyncUpdate();
        // A second trigger before delivery is merged with the first by juce::AsyncUpdater.
        p.triggerAsyncUpdate();
        host.deliverAsyncUpdates();

        EXPECT_EQ (p.params.scaleroot->getIndex(), c.expectedRoot);
        EXPECT_EQ (p.params.scale->getIndex(), c.expectedChoice);
        EXPECT_EQ (p.scaleRoot.load(), c.root) << "the listeners find nothing to change";
        EXPECT_EQ (p.scaleMask.load(), c.mask);
        EXPECT_EQ (p.scaleVersion.load(), version);
        EXPECT_EQ (p.pendingTranspose.load(), moves) << "the synchronisation posts no second move";
        EXPECT_EQ (p.pendingScaleMove.load(), move);
    }
}

TEST (ScaleSync, FinishedLearningReturnsToSelect)
{
    struct Case
    {
        const char* name;
        int modeWhenDelivered, expectedMode;
    };

    const Case cases[] = { { "still learning", 3, 0 }, { "switched to Auto meanwhile", 2, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHost host;
        auto& p = host.processor;
        // Mode 3 is learning, 2 is Auto and 0 is Select.
        setChoice (*p.params.scalemode, 3);

        // A key pressed and released on the learn channel (16): learning ends.
        host.runBlock (64, { pelk::test::noteOn (0, 62, 100, 16) });
        host.runBlock (64, { pelk::test::noteOff (0, 62, 16) });
        // The audio block only raises a flag; the mode and the root parameter change later, when
        // the update is delivered. The gap lets the user switch modes in between, which the second
        // case does.
        ASSERT_TRUE (p.learnFinished.load());

        setChoice (*p.params.scalemode, c.modeWhenDelivered);
        host.deliverAsyncUpdates();
        EXPECT_EQ (p.params.scalemode->getIndex(), c.expectedMode);
        // Note 62 is 5 octaves and 2 semitones, so the learned root is 2. It arrives even when the
        // mode was switched meanwhile.
        EXPECT_EQ (p.params.scaleroot->getIndex(), 2) << "the learned root reaches the parameter";
    }
}
