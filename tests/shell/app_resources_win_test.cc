// What windres compiled into the Windows program, read back from the built
// executable as Windows reads it: the icon group (two 32-bit images, 256 and
// 32 pixels), the application manifest and the version record.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The icon group's directory as resource files keep it.
#pragma pack(push, 2)
struct GroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

class AppResourcesTest : public testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(VANTOR_APP_EXE, nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "loading " << VANTOR_APP_EXE;
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  std::string Bytes(LPCWSTR type, int id) {
    HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (r == nullptr) return "";
    HGLOBAL g = LoadResource(module_, r);
    auto* p = static_cast<const char*>(LockResource(g));
    return std::string(p, SizeofResource(module_, r));
  }
  HMODULE module_ = nullptr;
};

// Every size Windows asks for: the taskbar, the title bar and Explorer's
// views at each display scale.
TEST_F(AppResourcesTest, IconGroupOneHasEverySize) {
  std::string group = Bytes(RT_GROUP_ICON, 1);
  ASSERT_GE(group.size(), 6u);
  WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
  ASSERT_EQ(count, 8);
  ASSERT_EQ(group.size(), 6 + count * sizeof(GroupEntry));
  std::vector<int> sizes;
  for (int i = 0; i < count; ++i) {
    auto* e = reinterpret_cast<const GroupEntry*>(group.data() + 6 + i * sizeof(GroupEntry));
    sizes.push_back(e->width == 0 ? 256 : e->width);
    EXPECT_EQ(e->bit_count, 32);
    std::string image = Bytes(RT_ICON, e->id);
    EXPECT_EQ(image.size(), e->bytes) << "image " << e->id;
  }
  EXPECT_EQ(sizes, (std::vector<int>{256, 64, 48, 40, 32, 24, 20, 16}));
}

TEST_F(AppResourcesTest, Manifest) {
  std::string manifest = Bytes(RT_MANIFEST, 1);
  for (const char* part : {
           "name=\"Vantor.Login\" version=\"" VANTOR_VERSION_NUMBERS "\"",
           "<description>Vantor App</description>",
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10
           ">permonitorv2,system</dpiAwareness>",
           ">true</dpiAware>",
           "level=\"asInvoker\" uiAccess=\"false\"",
           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
       }) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

TEST_F(AppResourcesTest, VersionRecord) {
  std::string info = Bytes(RT_VERSION, 1);
  ASSERT_FALSE(info.empty());
  // Reading the record's values needs a writable copy.
  std::vector<char> copy(info.begin(), info.end());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(VANTOR_VERSION_MINOR, VANTOR_VERSION_MAJOR));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, VANTOR_VERSION_PATCH));
  struct Row {
    const wchar_t* name;
    const wchar_t* want;
  };
  for (const Row& r :
       {Row{L"ProductName", L"Vantor App"}, Row{L"FileDescription", L"Vantor App"},
        Row{L"ProductVersion", L"" VANTOR_VERSION}, Row{L"FileVersion", L"" VANTOR_VERSION_NUMBERS},
        Row{L"OriginalFilename", L"VantorApp.exe"}}) {
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + r.name;
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(copy.data(), path.c_str(), reinterpret_cast<void**>(&value), &size))
        << std::string(path.begin(), path.end());
    EXPECT_STREQ(value, r.want);
  }
}

}  // namespace
