#include "clients/clients.h"

#include <gtest/gtest.h>

namespace vantor::clients {
namespace {

using std::chrono::milliseconds;

TEST(ClientsTest, TheTable) {
  auto t = Watched();
  ASSERT_EQ(t.size(), 3u);
  struct Row {
    const char* id;
    const char* name;
    std::vector<std::string> processes;
    Engine engine;
    FieldPoint email, password;
    Anchor anchor;
    int after_focus_ms, token_dialog_ms, character_list_ms;
  } want[] = {
      {"official",
       "Tibia",
       {"client.exe"},
       Engine::kQt,
       {0, 0},
       {0, 0},
       {EdgeStart, EdgeStart},
       300,
       2000,
       4000},
      {"rubinot",
       "RubinOT",
       {"rubinot_dx.exe", "rubinot_gl.exe", "rubinot.exe"},
       Engine::kOTClient,
       {0.5, 0.42},
       {0.5, 0.53},
       {EdgeMiddle, EdgeMiddle},
       300,
       2200,
       4500},
      {"deusot",
       "DeusOT",
       {"deusot.exe", "deusot_dx.exe", "deusot_gl.exe"},
       Engine::kOTClient,
       {0.28, 0.455},
       {0.28, 0.535},
       {EdgeStart, EdgeMiddle},
       300,
       2200,
       4500},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(t[i].ID, want[i].id);
    EXPECT_EQ(t[i].Name, want[i].name);
    EXPECT_EQ(t[i].ProcessNames, want[i].processes);
    EXPECT_EQ(t[i].Engine, want[i].engine);
    EXPECT_EQ(t[i].EmailField, want[i].email);
    EXPECT_EQ(t[i].PasswordField, want[i].password);
    EXPECT_EQ(t[i].LoginAnchor, want[i].anchor);
    EXPECT_EQ(t[i].AfterFocus, milliseconds(want[i].after_focus_ms));
    EXPECT_EQ(t[i].TokenDialog, milliseconds(want[i].token_dialog_ms));
    EXPECT_EQ(t[i].CharacterList, milliseconds(want[i].character_list_ms));
    EXPECT_FALSE(t[i].Validated);
    ASSERT_NE(t[i].LoginTitle, nullptr);
  }
  EXPECT_EQ(EngineName(t[0].Engine), "qt");
  EXPECT_EQ(EngineName(t[1].Engine), "otclient");
}

TEST(ClientsTest, ForServer) {
  const std::pair<const char*, const char*> rows[] = {
      {"", "official"},          {"   ", "official"},
      {"global", "official"},    {"GLOBAL", "official"},
      {" Global\t", "official"}, {"  RubinOT  ", "rubinot"},
      {"rubinot", "rubinot"},    {"DeusOT", "deusot"},
      {"DeusOld", "deusot"},     {"\u00a0deusot\n", "deusot"},
      {"Antica", nullptr},       {"rubinot2", nullptr},
      {"rubin ot", nullptr},     {"Secura", nullptr},
  };
  for (auto [server, id] : rows) {
    auto p = ForServer(server);
    if (id == nullptr) {
      EXPECT_FALSE(p) << "'" << server << "'";
    } else {
      ASSERT_TRUE(p) << "'" << server << "'";
      EXPECT_EQ(p->ID, id) << "'" << server << "'";
    }
  }
}

TEST(ClientsTest, AtLogin) {
  struct Row {
    const char* id;
    const char* title;
    bool want;
  } rows[] = {
      {"official", "Tibia", true},
      {"official", "  Tibia  ", true},
      {"official", "tibia", false},
      {"official", "Tibia - Sir Hal", false},
      {"official", "Tibia Client", false},
      {"official", "", false},
      {"rubinot", "RubinOT", true},
      {"rubinot", "rubinot client", true},
      {"rubinot", "RUBINOT Client", true},
      {"rubinot", "RubinOT - Sir Hal", false},
      {"rubinot", "RubinOT Launcher", false},
      {"deusot", "DeusOT Client", true},
      {"deusot", "deusot", true},
      {"deusot", "DeusOT  Client", false},
      {"deusot", "RubinOT", false},
  };
  for (const auto& row : rows) {
    auto p = Watchable(row.id).value();
    EXPECT_EQ(AtLogin(p, row.title), row.want) << row.id << " '" << row.title << "'";
  }
  EXPECT_FALSE(AtLogin(Profile{}, "Tibia")) << "the empty profile matches nothing";
}

TEST(ClientsTest, OwnsProcess) {
  auto rubinot = Watchable("rubinot").value();
  auto official = Watchable("official").value();
  EXPECT_TRUE(OwnsProcess(rubinot, "RubinOT_GL.exe"));
  EXPECT_TRUE(OwnsProcess(rubinot, "rubinot.exe"));
  EXPECT_FALSE(OwnsProcess(rubinot, "rubinot_gl"));
  EXPECT_FALSE(OwnsProcess(rubinot, "rubinot_gl.exe.bak"));
  EXPECT_FALSE(OwnsProcess(rubinot, "client.exe"));
  EXPECT_TRUE(OwnsProcess(official, "Client.EXE"));
  EXPECT_FALSE(OwnsProcess(official, "client.exe "));
}

TEST(ClientsTest, WatchableIsCaseSensitive) {
  EXPECT_FALSE(Watchable("Official"));
  EXPECT_FALSE(Watchable(""));
  EXPECT_EQ(Watchable("official")->Name, "Tibia");
  EXPECT_EQ(Watchable("deusot")->Name, "DeusOT");
}

TEST(ClientsTest, WatchedIsACopy) {
  auto list = Watched();
  list[0].ID = "changed";
  list[0].Name = "Changed";
  list[1].ProcessNames.clear();
  list.pop_back();
  auto again = Watched();
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].ID, "official");
  EXPECT_EQ(again[1].ProcessNames.size(), 3u);
  EXPECT_EQ(ForServer("")->Name, "Tibia");
  EXPECT_TRUE(OwnsProcess(ForServer("rubinot").value(), "rubinot.exe"));
}

}  // namespace
}  // namespace vantor::clients
