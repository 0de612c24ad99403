/*
 * Tests a list that members join and leave by reference, each member keeping its own place in an
 * int field the list is told of. Walks follow the order of joining, also when members come and go
 * during the walk.
 */
#include "platform/core/live_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace shiver {
namespace {

struct Member {
    int id = 0;
    // Starts at -1, so a new member does not claim place 0.
    int slot = -1;
};
using List = LiveList<Member, &Member::slot>;

std::vector<int> walk(List& list) {
    std::vector<int> ids;
    list.forEach([&](Member& m) { ids.push_back(m.id); });
    return ids;
}

TEST(LiveListTest, KeepsTheOrderOfJoiningThroughLeavesAndReturns) {
    std::vector<Member> members(10);
    List list;
    for (int i = 0; i < 10; ++i) {
        members[i].id = i;
        list.join(members[i]);
    }
    list.join(members[3]);  // already in: no second place
    for (int i : {1, 2, 5, 6, 7, 8}) list.leave(members[i]);  // more than half: the holes close
    // Leaving a second time changes nothing.
    list.leave(members[1]);
    EXPECT_FALSE(list.contains(members[1]));
    list.join(members[2]);  // back at the end
    EXPECT_EQ(walk(list), (std::vector<int>{0, 3, 4, 9, 2}));
    // Member 9 moved from place 9 to place 3 when the holes closed behind 0, 3 and 4, so its slot
    // had to be updated with it.
    EXPECT_EQ(members[9].slot, 3);
}

TEST(LiveListTest, MembersMayJoinAndLeaveDuringAWalk) {
    std::vector<Member> members(4);
    List list;
    for (int i = 0; i < 3; ++i) {
        members[i].id = i;
        list.join(members[i]);
    }
    members[3].id = 3;
    std::vector<int> seen;
    list.forEach([&](Member& m) {
        seen.push_back(m.id);
        if (m.id == 0) {
            list.leave(members[1]);  // not walked any more
            list.leave(members[2]);
            list.join(members[3]);  // walked in this pass
        }
    });
    // Members 1 and 2 left before their turn and 3 joined in time to be seen.
    EXPECT_EQ(seen, (std::vector<int>{0, 3}));
    EXPECT_EQ(walk(list), (std::vector<int>{0, 3}));
}

}  // namespace
}  // namespace shiver
