#include "channels/registry.hpp"
#include "base/json_write.hpp"
#include "channels/slack/slack_profile.hpp"
#include "channels/whatsapp/whatsapp_profile.hpp"
#include "channels/zalo/zalo_profile.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_bytes.hpp"
#include "support/printers.hpp"

namespace talvex {
namespace {

// Every ChatApp value, found without any of the lists under test: the values
// run from 0, and chat_app_name (a switch the compiler holds to the enum)
// names each and none past the last.
std::vector<ChatApp> every_chat_app() {
  std::vector<ChatApp> apps;
  for (int value = 0; !chat_app_name(static_cast<ChatApp>(value)).empty(); ++value) {
    apps.push_back(static_cast<ChatApp>(value));
  }
  return apps;
}

TEST(ChannelRegistryTest, HoldsEachChatAppsChannelInOrderThenTheSimulator) {
  const std::vector<ChatApp> apps = every_chat_app();
  ASSERT_EQ(CHANNEL_REGISTRY.size(), apps.size() + 1);
  for (std::size_t i = 0; i < apps.size(); ++i) {
    EXPECT_EQ(CHANNEL_REGISTRY[i], &channel_for_app(apps[i])) << chat_app_name(apps[i]);
  }
  EXPECT_EQ(&CHANNEL_REGISTRY.back()->info(), &SIMULATOR_INFO);
  // The order the popup probes the apps in: today's first, another after them.
  const std::vector<std::string_view> first = {"slack", "zalo", "whatsapp"};
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(CHANNEL_REGISTRY[i]->info().id, first[i]);
}

// Each registered id finds its channel; near misses of every id find none.
TEST(ChannelRegistryTest, ByIdIsAnExactMatch) {
  for (const Channel* channel : CHANNEL_REGISTRY) {
    const std::string id(channel->info().id);
    EXPECT_EQ(channel_by_id(id), channel) << id;
    std::string capital = id;
    capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
    std::vector<std::string> misses = {capital, " " + id, id + " ", id + '\0',
                                       id.substr(1), id.substr(0, id.size() - 1)};
    if (channel->info().displayName != id) misses.emplace_back(channel->info().displayName);
    for (const std::string& miss : misses) EXPECT_EQ(channel_by_id(miss), nullptr) << '"' << miss << '"';
  }
  for (std::string_view none : {"", "simulator", "teams"}) EXPECT_EQ(channel_by_id(none), nullptr) << none;
}

TEST(ChannelRegistryTest, EachChatAppHasItsIdChannelAndProfile) {
  const std::vector<ChatApp> apps = every_chat_app();
  ASSERT_FALSE(apps.empty());
  for (ChatApp app : apps) {
    const std::string_view name = chat_app_name(app);
    EXPECT_EQ(chat_app_from_id(name), app) << name << ": not in chat_app_from_id's list";
    const Channel* by_id = channel_by_id(name);
    ASSERT_NE(by_id, nullptr) << name << ": not in CHANNEL_REGISTRY";
    // channel_for_app throws for an app CHAT_APP_CHANNELS lacks.
    const Channel* held = nullptr;
    try {
      held = &channel_for_app(app);
    } catch (const std::logic_error&) {
    }
    ASSERT_NE(held, nullptr) << name << ": not in CHAT_APP_CHANNELS";
    const Channel& channel = *held;
    EXPECT_EQ(&channel, by_id) << name;
    EXPECT_EQ(channel.info().id, name);
    const AppProfile& profile = app_profile(app);
    EXPECT_EQ(profile.app, app) << name;
    EXPECT_EQ(&profile.info, &channel.info()) << name;
    // The foreground probe walks app_profiles(): each app there once.
    const auto probed = std::count(app_profiles().begin(), app_profiles().end(), &profile);
    EXPECT_EQ(probed, 1) << name << ": in app_profiles() " << probed << " times";
  }
  EXPECT_EQ(app_profiles().size(), apps.size());
  EXPECT_EQ(CHANNEL_REGISTRY.size(), apps.size() + 1) << "the chat apps and the Simulator";
  EXPECT_EQ(chat_app_from_id("sim"), std::nullopt);
  EXPECT_EQ(chat_app_from_id("Slack"), std::nullopt);
}

TEST(ChannelRegistryTest, AnAppWithNoChannelIsNoOtherAppsChannel) {
  const auto missing = static_cast<ChatApp>(every_chat_app().size());
  const std::string expected = "no channel for chat app " + std::to_string(every_chat_app().size());
  for (const auto& lookup : std::vector<std::function<void()>>{
           [&] { (void)channel_for_app(missing); }, [&] { (void)app_profile(missing); }}) {
    try {
      lookup();
      ADD_FAILURE() << "a channel was answered for an app with none";
    } catch (const std::logic_error& error) {
      EXPECT_EQ(error.what(), expected);
    }
  }
}

// Today's channels' refresh speeds (another app's is its own to pin).
TEST(ChannelRegistryTest, OfTodaysChannelsOnlyWhatsAppRefreshesQuickly) {
  const std::vector<std::pair<std::string_view, bool>> slow = {
      {"slack", true}, {"zalo", true}, {"whatsapp", false}, {"sim", true}};
  for (const auto& [id, expected] : slow) {
    const Channel* channel = channel_by_id(id);
    ASSERT_NE(channel, nullptr) << id;
    EXPECT_EQ(channel->info().slowRefresh, expected) << id;
  }
}

// One descriptor per channel, in registry order; today's in their exact
// written form, as tests/fixtures/channel_descriptors.json holds them (the
// page's tests answer with that file; another app's may join it).
TEST(ChannelRegistryTest, ListChannelsText) {
  const json::Ordered listed = json::Ordered::parse(list_channels_text());
  ASSERT_TRUE(listed.is_array());
  ASSERT_EQ(listed.size(), CHANNEL_REGISTRY.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].at("id"), CHANNEL_REGISTRY[i]->info().id);
  }
  const json::Ordered table = json::Ordered::parse(
      testing::slurp(std::filesystem::path(TALVEX_FIXTURES_DIR) / "channel_descriptors.json"), nullptr, false);
  ASSERT_TRUE(table.is_object() && table.contains("descriptors")) << "tests/fixtures/channel_descriptors.json";
  std::vector<std::string> written;
  for (const json::Ordered& descriptor : table["descriptors"]) {
    const std::string id = descriptor.at("id");
    written.push_back(id);
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&id](const json::Ordered& item) { return item.at("id") == id; });
    ASSERT_TRUE(found != listed.end()) << id << ": not listed";
    EXPECT_EQ(json::to_compact(*found), json::to_compact(descriptor));
  }
  for (std::string_view today : {"slack", "zalo", "whatsapp", "sim"}) {
    EXPECT_TRUE(std::ranges::find(written, today) != written.end()) << today << ": not in the file";
  }
}

TEST(ChannelRegistryTest, DescriptorOwnsItsTexts) {
  ChannelDescriptor descriptor = describe_channel(ZALO_INFO);
  descriptor.scopes.push_back("thread");
  EXPECT_EQ(ZALO_INFO.scopes.size(), 3u);
  EXPECT_EQ(descriptor.defaultScope, "entire");
  EXPECT_EQ(descriptor.platforms, (std::vector<Platform>{Platform::macos, Platform::windows}));
}

TEST(SimulatorChannelTest, RefusesEveryReadAndInsertion) {
  ASSERT_NE(channel_by_id("sim"), nullptr);
  const Channel& sim = *channel_by_id("sim");
  const ChannelError refused = ChannelError::other("The Simulator is macOS-only.");
  for (Scope scope : sim.info().scopes) {
    ChannelResult<ConversationRead> read = sim.read(scope);
    ASSERT_FALSE(read.ok()) << scope_name(scope);
    EXPECT_EQ(read.error(), refused);
  }
  ChannelResult<InsertResult> inserted =
      sim.insert("hello", InsertOptions{.group = false, .simulator = true, .scope = Scope::auto_});
  ASSERT_FALSE(inserted.ok());
  EXPECT_EQ(channel_error_to_string(inserted.error()), "The Simulator is macOS-only.");

  ChannelResult<ChannelStatus> status = sim.status();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, channel_default_status());
  EXPECT_EQ(sim.foreground_center(), std::nullopt);
  EXPECT_EQ(sim.foreground_title(), std::nullopt);
  EXPECT_EQ(sim.self_name(), std::nullopt);
}

TEST(ChannelStatusTest, SlackAnswersTheDefaultAndZaloRefuses) {
  ChannelResult<ChannelStatus> slack = channel_for_app(ChatApp::slack).status();
  ASSERT_TRUE(slack.ok());
  EXPECT_EQ(*slack, channel_default_status());

  ChannelResult<ChannelStatus> zalo = channel_for_app(ChatApp::zalo).status();
  ASSERT_FALSE(zalo.ok());
  EXPECT_EQ(zalo.error(), ChannelError::other("Zalo status isn't supported on Windows yet."));
}

TEST(ConversationKeyTest, SameConversationNeedsBothLabelAndApp) {
  const ConversationKey key{.label = "Team Alpha", .app = ChatApp::zalo};
  EXPECT_EQ(key, (ConversationKey{.label = "Team Alpha", .app = ChatApp::zalo}));
  EXPECT_NE(key, (ConversationKey{.label = "Team Alpha", .app = ChatApp::whatsapp}));
  EXPECT_NE(key, (ConversationKey{.label = "Team alpha", .app = ChatApp::zalo}));
}

}  // namespace
}  // namespace talvex
