#include "ambient/corroutine_examples.h"

#include "platform/core/field_traits.h"

namespace shiver {

void CorroutineExamples::onUpdate() {
    if (!engine().input().buttonWentDown("Fire")) return;
    if (startCou) startRoutine("CoroutineExample");
    else stopRoutine("CoroutineExample");
    startCou = !startCou;
}

TimedRoutine CorroutineExamples::CoroutineExample() {
    for (const char* line : {"1", "2", "3"}) {
        co_await waitSeconds(1);
        engine().app().logInfo(line);
    }
    // Under the same name, so a stop finds the new one too.
    startRoutine("CoroutineExample");
}

SHIVER_REGISTER(CorroutineExamples);

}  // namespace shiver
