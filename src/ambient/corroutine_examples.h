#pragma once
// A small test script: each press of "Fire" alternately stops and starts a
// routine that writes "1", "2", "3" to the debug log, one line a second, over
// and over. With `startCou` false the first press only arms it.
#include "platform/core/engine.h"

namespace shiver {

class CorroutineExamples : public ScriptComponent {
public:
    bool startCou = false;  // whether the next press starts (true) or stops (false) the counting

    template <class B>
    static void describe(B& b) {
        b.summary("A small test script: each press of Fire alternately stops and starts a routine that logs 1, 2 and 3, a line a second, over and over.");
        b.field("startCou", &CorroutineExamples::startCou)
            .routine("CoroutineExample", &CorroutineExamples::CoroutineExample);
    }

    void onUpdate() override;  // the Fire toggle
    /// Logs "1", "2" and "3" a second apart, then starts itself again.
    TimedRoutine CoroutineExample();
};

}  // namespace shiver
