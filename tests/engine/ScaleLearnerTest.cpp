#include "ScaleLearner.h"

#include <gtest/gtest.h>

using pelk::ScaleLearner;
using Outcome = ScaleLearner::Outcome;

namespace
{
    struct Event
    {
        bool on;
        int note;
        Outcome outcome;
        int root;
        int mask;
    };

    void play (ScaleLearner& learner, ScaleLearner::Scale& scale, std::initializer_list<Event> events)
    {
        int index = 0;
        for (const auto& event : events)
        {
            SCOPED_TRACE (index++);
            EXPECT_EQ (learner.apply (event.on, event.note, scale), event.outcome);
            EXPECT_EQ (scale.root, event.root);
            EXPECT_EQ (scale.mask, event.mask);
        }
    }

    constexpr int bit (int pitchClass) { return 1 << pitchClass; }
}

TEST (ScaleLearner, AutoHoldsARootAndTogglesTheRest)
{
    ScaleLearner learner;
    learner.setMode (0);
    ScaleLearner::Scale scale;

    play (learner, scale, {
        { true, 64, Outcome::changed, 4, bit (4) },                       // E starts learning
        { true, 67, Outcome::changed, 4, bit (4) | bit (7) },             // G
        { true, 71, Outcome::changed, 4, bit (4) | bit (7) | bit (11) },  // B
        { true, 76, Outcome::none, 4, bit (4) | bit (7) | bit (11) },     // another E changes nothing
        { true, 67, Outcome::changed, 4, bit (4) | bit (11) },            // G again toggles it off
        { false, 67, Outcome::none, 4, bit (4) | bit (11) },              // releasing other keys does nothing
        { false, 64, Outcome::finished, 4, bit (4) | bit (11) },          // releasing E ends learning
        { true, 62, Outcome::changed, 2, bit (2) },                       // the next key starts anew
    });
}

TEST (ScaleLearner, EditArmsOnTheRootOnly)
{
    ScaleLearner learner;
    learner.setMode (1);
    ScaleLearner::Scale scale { 0, 0xAB5 };   // C major

    play (learner, scale, {
        { true, 64, Outcome::changed, 0, 0xAB5 & ~bit (4) },    // E is not the root: toggled
        { false, 64, Outcome::none, 0, 0xAB5 & ~bit (4) },      // releases are ignored
        { true, 48, Outcome::none, 0, 0xAB5 & ~bit (4) },       // C arms
        { true, 64, Outcome::changed, 4, bit (4) },             // the next key is the new root
        { true, 64, Outcome::none, 4, bit (4) },                // E is now the root: arms
        { true, 67, Outcome::changed, 7, bit (7) },
    });
}

TEST (ScaleLearner, ChangingModeOrLeavingLearnDisarms)
{
    ScaleLearner learner;
    learner.setMode (0);
    ScaleLearner::Scale scale;
    learner.apply (true, 64, scale);
    ASSERT_EQ (learner.getLearnKey(), 64);

    learner.setMode (0);
    EXPECT_EQ (learner.getLearnKey(), 64);

    learner.setMode (1);
    EXPECT_EQ (learner.getLearnKey(), -1);

    learner.apply (true, 64, scale);
    ASSERT_EQ (learner.getLearnKey(), 64);
    learner.disarm();
    EXPECT_EQ (learner.getLearnKey(), -1);
}
