#include "reminders/action_items.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "platform/fake/clock.hpp"

namespace talvex {
namespace {

namespace chr = std::chrono;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// 2024-03-10 12:00 UTC and its day number.
constexpr std::int64_t NOON = 1'710'072'000;
constexpr DayNumber D = 738'955;

ActionItem item(std::uint64_t id, std::string description = "Send the report",
                std::string source = "slack:#general") {
  ActionItem out;
  out.id = id;
  out.description = std::move(description);
  out.source = std::move(source);
  out.detected_at = NOON;
  return out;
}

template <class Change>
ActionItem item_with(std::uint64_t id, Change&& change) {
  ActionItem out = item(id);
  change(out);
  return out;
}

std::vector<std::uint64_t> ids_of(const std::vector<ActionItem>& items) {
  std::vector<std::uint64_t> ids;
  for (const ActionItem& i : items) ids.push_back(i.id);
  return ids;
}

// ---- Day numbers ----

TEST(DayNumbers, CountFromTheFirstDayOfTheCalendar) {
  using chr::day, chr::month, chr::year;
  EXPECT_EQ(day_number(year(1) / 1 / 1), 1u);
  EXPECT_EQ(day_number(year(1970) / 1 / 1), UNIX_EPOCH_DAY);
  EXPECT_EQ(day_number(year(2024) / 3 / 10), D);
  EXPECT_EQ(day_number(year(2024) / 3 / 1) - day_number(year(2024) / 2 / 28), 2u);
  EXPECT_EQ(day_number(year(0) / 12 / 31), 0u);
  EXPECT_EQ(day_number(year(2023) / 2 / 29), 0u);
}

TEST(DayNumbers, AreLocalDatesTakenAnewAtEveryCall) {
  // 23:30 UTC is already the next day one hour east.
  platform::FakeClock clock(os::Clock::unix_time(chr::seconds(NOON + 11 * 3600 + 1800)),
                            3600);
  EXPECT_EQ(today_day_number(clock), D + 1);
  EXPECT_EQ(local_day_of(clock, NOON), D);
  clock.advance(chr::hours(24));
  EXPECT_EQ(today_day_number(clock), D + 2);

  platform::FakeClock west(os::Clock::unix_time(chr::seconds(NOON)), -13 * 3600);
  EXPECT_EQ(today_day_number(west), D - 1);
  EXPECT_EQ(detection_day(item(1), west), D - 1);
}

TEST(DayNumbers, DetectionOutsideTheCalendarIsDayZero) {
  platform::FakeClock utc;
  platform::FakeClock east(os::Clock::unix_time{}, 3600);
  struct Case {
    std::int64_t at;
    DayNumber utc, east;
  };
  constexpr std::int64_t FIRST_SECOND = -62'135'596'800;  // 0001-01-01 00:00 UTC
  constexpr std::int64_t LAST_SECOND = 371'023'038'691'199;  // the last second of day 2^32-1
  const std::vector<Case> cases = {
      {0, UNIX_EPOCH_DAY, UNIX_EPOCH_DAY},
      {-1, UNIX_EPOCH_DAY - 1, UNIX_EPOCH_DAY},
      // Instants far beyond the clock's own range still have a local date.
      {FIRST_SECOND, 1, 1},
      {FIRST_SECOND - 1, 0, 1},
      {FIRST_SECOND - 3601, 0, 0},
      {-11'670'955'200, 584'082, 584'082},   // 1600-02-29 12:00
      {10'418'891'400, 839'752, 839'752},    // 2300-03-01 00:30
      {253'402'300'799, 3'652'059, 3'652'060},  // 9999-12-31 23:59:59
      {400'000'000'000, 5'348'792, 5'348'792},
      {LAST_SECOND - 3600, 4'294'967'295u, 4'294'967'295u},
      {LAST_SECOND, 4'294'967'295u, 0},
      {LAST_SECOND + 1, 0, 0},
      {std::numeric_limits<std::int64_t>::max(), 0, 0},
      {std::numeric_limits<std::int64_t>::min(), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(local_day_of(utc, c.at), c.utc) << c.at;
    EXPECT_EQ(local_day_of(east, c.at), c.east) << c.at << " one hour east";
  }
}

// ---- JSON forms ----

TEST(ActionItemJson, FileFormIsPrettyInKeyOrderWithNullDays) {
  ActionItem first = item(3, "Gửi \"báo cáo\"\n", "zalo:Nhóm A");
  first.assigner = "Lan";
  first.deadline = "9h30";
  first.detected_at = -5;
  first.status = ActionItemStatus::Cancelled;
  first.deferred_count = 2;
  first.defer_until_day = 4'294'967'295u;
  first.last_deferred_day = 0;
  ActionItem second = item(U64_MAX);
  second.status = ActionItemStatus::Done;

  EXPECT_EQ(action_items_to_file_form({first, second}),
            "[\n"
            "  {\n"
            "    \"id\": 3,\n"
            "    \"description\": \"Gửi \\\"báo cáo\\\"\\n\",\n"
            "    \"source\": \"zalo:Nhóm A\",\n"
            "    \"assigner\": \"Lan\",\n"
            "    \"deadline\": \"9h30\",\n"
            "    \"detectedAt\": -5,\n"
            "    \"status\": \"cancelled\",\n"
            "    \"deferredCount\": 2,\n"
            "    \"deferUntilDay\": 4294967295,\n"
            "    \"lastDeferredDay\": 0\n"
            "  },\n"
            "  {\n"
            "    \"id\": 18446744073709551615,\n"
            "    \"description\": \"Send the report\",\n"
            "    \"source\": \"slack:#general\",\n"
            "    \"assigner\": \"\",\n"
            "    \"deadline\": \"\",\n"
            "    \"detectedAt\": 1710072000,\n"
            "    \"status\": \"done\",\n"
            "    \"deferredCount\": 0,\n"
            "    \"deferUntilDay\": null,\n"
            "    \"lastDeferredDay\": null\n"
            "  }\n"
            "]");
  EXPECT_EQ(action_items_to_file_form({}), "[]");
}

TEST(ActionItemJson, CompactFormHasNoWhiteSpace) {
  ActionItem one = item(7, "a\u00e9\x01");
  one.defer_until_day = D;
  EXPECT_EQ(action_item_to_compact(one),
            "{\"id\":7,\"description\":\"a\u00e9\\u0001\",\"source\":\"slack:#general\","
            "\"assigner\":\"\",\"deadline\":\"\",\"detectedAt\":1710072000,\"status\":\"pending\","
            "\"deferredCount\":0,\"deferUntilDay\":738955,\"lastDeferredDay\":null}");
  EXPECT_EQ(action_items_to_compact({}), "[]");
}

TEST(ActionItemJson, WrittenFormReadsBackTheSame) {
  std::vector<ActionItem> items = {
      item_with(1, [](ActionItem& i) { i.last_deferred_day = D; i.deferred_count = 1; }),
      item_with(U64_MAX, [](ActionItem& i) {
        i.detected_at = std::numeric_limits<std::int64_t>::min();
        i.status = ActionItemStatus::Done;
        i.deadline = "ngày mai";
      }),
  };
  Result<std::vector<ActionItem>> read = parse_action_items(action_items_to_file_form(items));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, items);
}

constexpr std::string_view FULL_REST =
    R"("source":"s","assigner":"","deadline":"d","detectedAt":1,"status":"pending","deferredCount":0)";

std::string object_with(std::string_view members) {
  return "[{\"id\":1,\"description\":\"x\"," + std::string(members) + "}]";
}

TEST(ActionItemJson, ReaderKeepsTheFieldRules) {
  // Missing optional keys take their defaults; unknown keys of any shape are skipped.
  Result<std::vector<ActionItem>> read = parse_action_items(
      R"([{"zzz":{"deep":[1,2,{"x":null}]},"id":4,"description":"d","source":"s",
           "assigner":"a","detectedAt":-9,"status":"done","deferredCount":3}])");
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].deadline, "");
  EXPECT_EQ((*read)[0].defer_until_day, std::nullopt);
  EXPECT_EQ((*read)[0].last_deferred_day, std::nullopt);
  EXPECT_EQ((*read)[0].status, ActionItemStatus::Done);
  EXPECT_EQ((*read)[0].detected_at, -9);

  // Arrays of values in key order may stop after deferredCount or deferUntilDay.
  read = parse_action_items(R"([[1,"d","s","a","",5,"pending",0],
                                [2,"d","s","a","",5,"pending",0,7],
                                [3,"d","s","a","",5,"cancelled",0,null,8]])");
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0].defer_until_day, std::nullopt);
  EXPECT_EQ((*read)[1].defer_until_day, 7u);
  EXPECT_EQ((*read)[2].last_deferred_day, 8u);

  read = parse_action_items(" [ ]\r\n\t");
  ASSERT_TRUE(read) << read.error();
  EXPECT_THAT(*read, IsEmpty());
}

TEST(ActionItemJson, ReaderRefusesWhatDoesNotFit) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {object_with(R"("source":"s","assigner":"","detectedAt":1,"status":"pending")"),
       "missing field `deferredCount` at line 1 column"},
      {object_with(std::string(FULL_REST) + R"(,"id":2)"), "duplicate field `id` at line 1 column"},
      {object_with(std::string(FULL_REST) + R"(,"deferUntilDay":1,"deferUntilDay":null)"),
       "duplicate field `deferUntilDay`"},
      {R"([{"id":-1,"description":"x",)" + std::string(FULL_REST) + "}]", "invalid value"},
      {R"([{"id":18446744073709551616,"description":"x",)" + std::string(FULL_REST) + "}]",
       "invalid value"},
      {R"([{"id":1.0,"description":"x",)" + std::string(FULL_REST) + "}]", "floating point"},
      {R"([{"id":1e2,"description":"x",)" + std::string(FULL_REST) + "}]", "floating point"},
      {R"([{"id":"1","description":"x",)" + std::string(FULL_REST) + "}]", "invalid type"},
      {object_with(R"("source":"s","assigner":"","detectedAt":9223372036854775808,)"
                   R"("status":"pending","deferredCount":0)"),
       "invalid value"},
      {object_with(R"("source":"s","assigner":"","detectedAt":1,"status":"pending",)"
                   R"("deferredCount":4294967296)"),
       "invalid value"},
      {object_with(std::string(FULL_REST) + R"(,"lastDeferredDay":-1)"), "invalid value"},
      {object_with(std::string(FULL_REST) + R"(,"lastDeferredDay":2.5)"), "floating point"},
      {object_with(R"("source":"s","assigner":"","detectedAt":1,"status":"Pending",)"
                   R"("deferredCount":0)"),
       "unknown variant"},
      {object_with(R"("source":null,"assigner":"","detectedAt":1,"status":"done",)"
                   R"("deferredCount":0)"),
       "invalid type: null"},
      {R"([[1,"d","s","a","",5,"pending"]])",
       "invalid length 7, expected struct ActionItem with 10 elements"},
      {R"([[1,"d","s","a","",5,"pending",0,null,null,1]])", "invalid length 11"},
      {R"({"id":1})", "invalid type: map, expected a sequence"},
      {"[1]", "invalid type: integer `1`"},
      {"[] []", "trailing characters at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column"},
      {std::string(1000, '[') + std::string(1000, ']'), "recursion limit exceeded"},
  };
  for (const Case& c : cases) {
    Result<std::vector<ActionItem>> read = parse_action_items(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_THAT(read.error(), HasSubstr(c.error)) << c.text;
  }
}

// ---- The store ----

TEST(ActionItemStore, NextIdFollowsTheLargestId) {
  ActionItemStore empty;
  EXPECT_EQ(add_action_item(empty, "a", "s", "", "", NOON), 1u);
  EXPECT_EQ(add_action_item(empty, "b", "s", "", "", NOON), 2u);

  ActionItemStore loaded({item(3, "x"), item(7, "y"), item(5, "z")});
  EXPECT_EQ(add_action_item(loaded, "new", "s", "", "", NOON), 8u);
  // Removing the largest item does not give its id again in the same run.
  ASSERT_TRUE(remove_action_item(loaded, 8));
  EXPECT_EQ(add_action_item(loaded, "newer", "s", "", "", NOON), 9u);
}

TEST(ActionItemStore, IdsThatRunOutRefuseNewItemsInsteadOfStartingAgain) {
  ActionItemStore full({item(1, "first"), item(U64_MAX, "last")});
  EXPECT_EQ(add_action_item(full, "another", "s", "", "", NOON), std::nullopt);
  // Duplicates still answer their item.
  EXPECT_EQ(add_action_item(full, "LAST", "slack:#general", "", "", NOON), U64_MAX);
  EXPECT_THAT(ids_of(snapshot_action_items(full)), ElementsAre(1u, U64_MAX));

  ActionItemStore nearly({item(U64_MAX - 1)});
  EXPECT_EQ(add_action_item(nearly, "one more", "s", "", "", NOON), U64_MAX);
  EXPECT_EQ(add_action_item(nearly, "and another", "s", "", "", NOON), std::nullopt);
  EXPECT_THAT(ids_of(snapshot_action_items(nearly)), ElementsAre(U64_MAX - 1, U64_MAX));
}

TEST(ActionItemStore, AddKeepsOneItemPerDescriptionAndSource) {
  ActionItem done = item(4, "Đặt vé máy bay", "zalo:Nhà");
  done.status = ActionItemStatus::Done;
  ActionItemStore store({done});

  // Case and the white space at both ends do not count; the status does not either.
  EXPECT_EQ(add_action_item(store, "  đặt VÉ MÁY BAY\u3000", "zalo:Nhà", "x", "y", 1), 4u);
  // Another conversation, or a source that differs in any byte, adds an item.
  EXPECT_EQ(add_action_item(store, "Đặt vé máy bay", "zalo:nhà", "", "", 1), 5u);
  EXPECT_EQ(add_action_item(store, "Đặt vé máy bay", "slack:Nhà", "", "", 1), 6u);
  // Inner white space counts.
  EXPECT_EQ(add_action_item(store, "Đặt  vé máy bay", "zalo:Nhà", "", "", 1), 7u);
  // The new item is stored as given, untrimmed, pending and never deferred.
  EXPECT_EQ(add_action_item(store, " Call Bob ", "slack:dm", "Ann", "t6", -3), 8u);

  std::vector<ActionItem> items = snapshot_action_items(store);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0], done);
  ActionItem expected;
  expected.id = 8;
  expected.description = " Call Bob ";
  expected.source = "slack:dm";
  expected.assigner = "Ann";
  expected.deadline = "t6";
  expected.detected_at = -3;
  EXPECT_EQ(items[4], expected);
}

TEST(ActionItemStore, StatusAndDeadlineChangeOnlyThemselves) {
  ActionItem deferred = item_with(2, [](ActionItem& i) {
    i.status = ActionItemStatus::Done;
    i.deferred_count = 2;
    i.defer_until_day = D + 1;
    i.last_deferred_day = D;
  });
  ActionItemStore store({item(1), deferred, item(2, "same id, second")});

  ASSERT_TRUE(set_action_item_status(store, 2, ActionItemStatus::Pending));
  ASSERT_TRUE(set_action_item_deadline(store, 2, "ngày mai"));
  EXPECT_FALSE(set_action_item_status(store, 9, ActionItemStatus::Done));
  EXPECT_FALSE(set_action_item_deadline(store, 9, "x"));

  std::vector<ActionItem> items = snapshot_action_items(store);
  ActionItem expected = deferred;
  expected.status = ActionItemStatus::Pending;
  expected.deadline = "ngày mai";
  EXPECT_EQ(items[1], expected);
  // Only the first item with the id is changed.
  EXPECT_EQ(items[2], item(2, "same id, second"));
}

TEST(ActionItemStore, DeferOncePerDay) {
  ActionItemStore store({item(1), item(2)});
  EXPECT_EQ(defer_action_item(store, 1, D), 1u);
  EXPECT_EQ(defer_action_item(store, 1, D), 1u);
  EXPECT_EQ(defer_action_item(store, 9, D), std::nullopt);

  ActionItem expected = item(1);
  expected.deferred_count = 1;
  expected.defer_until_day = D + 1;
  expected.last_deferred_day = D;
  EXPECT_EQ(snapshot_action_items(store)[0], expected);

  EXPECT_THAT(ids_of(due_action_items(store, D)), ElementsAre(2u));
  EXPECT_THAT(ids_of(due_action_items(store, D + 1)), ElementsAre(1u, 2u));
  EXPECT_EQ(defer_action_item(store, 1, D + 1), 2u);

  // The status is not looked at.
  ASSERT_TRUE(set_action_item_status(store, 2, ActionItemStatus::Done));
  EXPECT_EQ(defer_action_item(store, 2, D), 1u);
}

TEST(ActionItemStore, ListsAreCopiesInStoreOrder) {
  ActionItemStore store({
      item(5),
      item_with(2, [](ActionItem& i) { i.status = ActionItemStatus::Done; }),
      item_with(9, [](ActionItem& i) { i.defer_until_day = D + 1; }),
      item_with(1, [](ActionItem& i) { i.defer_until_day = D; }),
      item_with(3, [](ActionItem& i) { i.status = ActionItemStatus::Cancelled; }),
  });
  EXPECT_THAT(ids_of(due_action_items(store, D)), ElementsAre(5u, 1u));
  EXPECT_THAT(ids_of(pending_action_items(store)), ElementsAre(5u, 9u, 1u));
  EXPECT_THAT(ids_of(snapshot_action_items(store)), ElementsAre(5u, 2u, 9u, 1u, 3u));

  std::vector<ActionItem> copy = snapshot_action_items(store);
  copy[0].description = "changed";
  EXPECT_EQ(snapshot_action_items(store)[0].description, "Send the report");
}

TEST(ActionItemStore, RemoveTakesEveryItemWithTheId) {
  ActionItemStore store({item(1), item(2), item(1, "again")});
  EXPECT_TRUE(remove_action_item(store, 1));
  EXPECT_FALSE(remove_action_item(store, 1));
  EXPECT_THAT(ids_of(snapshot_action_items(store)), ElementsAre(2u));
}

TEST(ActionItemStore, PurgeRemovesOverDeferredAndStaleCancelledItems) {
  platform::FakeClock clock;  // UTC: NOON lies on day D
  auto deferred = [](std::uint64_t id, std::uint32_t count, std::optional<DayNumber> until) {
    return item_with(id, [&](ActionItem& i) {
      i.deferred_count = count;
      i.defer_until_day = until;
    });
  };
  auto with_status = [](std::uint64_t id, ActionItemStatus status, std::int64_t detected) {
    return item_with(id, [&](ActionItem& i) {
      i.status = status;
      i.detected_at = detected;
    });
  };
  auto store_of_cases = [&] {
    return std::vector<ActionItem>{
        deferred(1, 3, D + 1),                                          // due again on D+1
        deferred(2, 2, D + 1),                                          // never
        deferred(3, 4, std::nullopt),                                   // due: gone at once
        with_status(4, ActionItemStatus::Cancelled, NOON),              // detected on D
        with_status(5, ActionItemStatus::Done, NOON - 30 * 86'400),     // never
        with_status(6, ActionItemStatus::Cancelled, NOON + 10 * 86'400),  // detected later
        with_status(7, ActionItemStatus::Cancelled, std::numeric_limits<std::int64_t>::max()),
        item_with(8, [](ActionItem& i) {
          i.status = ActionItemStatus::Done;
          i.deferred_count = 5;
        }),
    };
  };
  struct Case {
    DayNumber today;
    std::vector<std::uint64_t> removed;
  };
  // Item 7's detection day cannot be formed: day 0, always stale.
  const std::vector<Case> cases = {
      {D, {3, 7}}, {D + 1, {1, 3, 7}}, {D + 2, {1, 3, 7}}, {D + 3, {1, 3, 4, 7}},
  };
  for (const Case& c : cases) {
    ActionItemStore store(store_of_cases());
    std::vector<std::uint64_t> removed = purge_expired_action_items(store, c.today, clock);
    EXPECT_EQ(removed, c.removed) << "day D+" << c.today - D;
    std::vector<std::uint64_t> kept = ids_of(snapshot_action_items(store));
    for (std::uint64_t id : removed) EXPECT_THAT(kept, ::testing::Not(::testing::Contains(id)));
    EXPECT_EQ(kept.size() + removed.size(), 8u);
  }
}

TEST(ActionItemLists, RetainAndCollectByExactSource) {
  std::vector<ActionItem> items = {
      item(1, "a", "slack:#a"),
      item_with(2, [](ActionItem& i) {
        i.source = "slack:#a";
        i.status = ActionItemStatus::Done;
      }),
      item(3, "c", "slack:#A"),
      item(4, "d", "slack:#a "),
  };
  EXPECT_THAT(ids_of(retain_items_of_conversation(items, "slack:#a")), ElementsAre(1u, 2u));
  EXPECT_THAT(ids_of(retain_done_items_of_conversation(items, "slack:#a")), ElementsAre(2u));
  EXPECT_THAT(collect_tracked_conversation_keys(items),
              UnorderedElementsAre("slack:#a", "slack:#A", "slack:#a "));
}

}  // namespace
}  // namespace talvex
