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
       {kEdgeStart, kEdgeStart},
       300,
       2000,
       4000},
      {"rubinot",
       "RubinOT",
       {"rubinot_dx.exe", "rubinot_gl.exe", "rubinot.exe"},
       Engine::kOTClient,
       {0.5, 0.42},
       {0.5, 0.53},
       {kEdgeMiddle, kEdgeMiddle},
       300,
       2200,
       4500},
      {"deusot",
       "DeusOT",
       {"deusot.exe", "deusot_dx.exe", "deusot_gl.exe"},
       Engine::kOTClient,
       {0.28, 0.455},
       {0.28, 0.535},
       {kEdgeStart, kEdgeMiddle},
       300,
       2200,
       4500},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(t[i].id, want[i].id);
    EXPECT_EQ(t[i].name, want[i].name);
    EXPECT_EQ(t[i].process_names, want[i].processes);
    EXPECT_EQ(t[i].engine, want[i].engine);
    EXPECT_EQ(t[i].email_field, want[i].email);
    EXPECT_EQ(t[i].password_field, want[i].password);
    EXPECT_EQ(t[i].login_anchor, want[i].anchor);
    EXPECT_EQ(t[i].after_focus, milliseconds(want[i].after_focus_ms));
    EXPECT_EQ(t[i].token_dialog, milliseconds(want[i].token_dialog_ms));
    EXPECT_EQ(t[i].character_list, milliseconds(want[i].character_list_ms));
    EXPECT_FALSE(t[i].validated);
    ASSERT_NE(t[i].login_title, nullptr);
  }
  EXPECT_EQ(EngineName(t[0].engine), "qt");
  EXPECT_EQ(EngineName(t[1].engine), "otclient");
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
      EXPECT_EQ(p->id, id) << "'" << server << "'";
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
  EXPECT_EQ(Watchable("official")->name, "Tibia");
  EXPECT_EQ(Watchable("deusot")->name, "DeusOT");
}

TEST(ClientsTest, WatchedIsACopy) {
  auto list = Watched();
  list[0].id = "changed";
  list[0].name = "Changed";
  list[1].process_names.clear();
  list.pop_back();
  auto again = Watched();
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].id, "official");
  EXPECT_EQ(again[1].process_names.size(), 3u);
  EXPECT_EQ(ForServer("")->name, "Tibia");
  EXPECT_TRUE(OwnsProcess(ForServer("rubinot").value(), "rubinot.exe"));
}

}  // namespace
}  // namespace vantor::clients
