#pragma once
// The campaign counters' class-level copies and the raise rule, shared by the
// end triggers, the level-complete panels and the next-level buttons. Each
// class keeps its own copy: copies of different classes are independent, even
// for the same key, and outlive scene loads and clears of the store.
#include "platform/core/engine.h"
#include "progression/progress_keys.h"

namespace shiver {

/// The part of a member's row that names its copy and its unlock number.
template <class Self>
struct CampaignCounter {
    progress::Campaign campaign;
    const char* copyName;  // the class-level copy, e.g. "releasedLevelStatic1"
    int* copy;
    const char* releasedName;  // the unlock number from the scene data, e.g. "releasedLevel1"
    int Self::*released;
};

/// Only a stored key replaces the copy; otherwise it keeps the initial value or
/// the last value any instance of the class gave it during this run.
inline void loadCampaignCopy(const PrefsStore& store, const progress::Campaign& campaign, int& copy) {
    if (store.hasKey(campaign.key)) copy = store.getInt(campaign.key, copy);
}

/// The raise rule: an unlock number at least the copy becomes the copy and is
/// written (an equal one again); a lower one changes nothing. True when it wrote.
inline bool raiseCampaignCounter(PrefsStore& store, const progress::Campaign& campaign, int& copy, int released) {
    if (released < copy) return false;
    copy = released;
    progress::storeProgress(store, campaign.key, copy);
    return true;
}

/// A script that writes a campaign counter; `Self::kRow.counter` is its
/// CampaignCounter. The copy is loaded when the object is first active, which
/// for objects active at load is before any first-frame step of the scene.
template <class Self>
class CampaignWriter : public ScriptComponent {
public:
    void onCreate() override {
        constexpr auto& counter = Self::kRow.counter;
        loadCampaignCopy(engine().prefs(), counter.campaign, *counter.copy);
    }

protected:
    bool raiseCampaign() {
        constexpr auto& counter = Self::kRow.counter;
        return raiseCampaignCounter(engine().prefs(), counter.campaign, *counter.copy,
                                    static_cast<Self&>(*this).*counter.released);
    }

    /// The unlock number as a field, the copy as a class-level field.
    template <class B>
    static void describeCounter(B& b) {
        b.field(Self::kRow.counter.releasedName, Self::kRow.counter.released);
    }

public:
    static void describeStatics(StaticFieldBuilder& b) {
        b.staticField(Self::kRow.counter.copyName, Self::kRow.counter.copy);
    }
};

}  // namespace shiver
